#include "plugin/Processor.h"

namespace brovik
{
juce::File BrovikPaxProcessor::exportClip()
{
    return {};
}
} // namespace brovik

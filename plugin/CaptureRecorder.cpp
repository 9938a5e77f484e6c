#include "plugin/Processor.h"

namespace brovik
{
void BrovikPaxProcessor::captureStep (const HostPosition&, const juce::AudioBuffer<float>&, int)
{
}
} // namespace brovik

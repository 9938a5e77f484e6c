#include "editor/Editor.h"

#include "plugin/Processor.h"

namespace brovik
{
BrovikPaxEditor::BrovikPaxEditor (BrovikPaxProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (640, 716);
}

void BrovikPaxEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1c1e));
}
} // namespace brovik

#pragma once
// The plug-in window.

#include <juce_audio_processors/juce_audio_processors.h>

namespace brovik
{
class BrovikPaxProcessor;

class BrovikPaxEditor : public juce::AudioProcessorEditor
{
public:
    explicit BrovikPaxEditor (BrovikPaxProcessor& p);
    void paint (juce::Graphics& g) override;

private:
    BrovikPaxProcessor& processor;
};
} // namespace brovik

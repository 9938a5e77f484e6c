#pragma once
// The factory and user preset list (message thread).

#include <juce_audio_processors/juce_audio_processors.h>

namespace brovik
{
class PaxPresets
{
public:
    explicit PaxPresets (juce::AudioProcessorValueTreeState& state) : apvts (state) {}

    juce::String currentName() const { return "Init"; }

private:
    juce::AudioProcessorValueTreeState& apvts;
};
} // namespace brovik

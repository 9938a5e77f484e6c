#pragma once
// Guards at the edges of the audio path: what the host hands in and what goes back out.

#include <juce_audio_basics/juce_audio_basics.h>

namespace brovik
{
// Non-finite input samples become 0; finite ones are limited to -16..16.
void sanitiseInput (juce::AudioBuffer<float>& buffer);

// Non-finite output samples become 0; nothing is clamped.
void sanitiseOutput (juce::AudioBuffer<float>& buffer);
} // namespace brovik

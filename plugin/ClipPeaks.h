#pragma once
// Waveform peaks of a clip for the clip display: one absolute peak per bin over both channels.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace brovik
{
// bins values; bin i covers samples [i·n/bins, (i+1)·n/bins), widened to at least one sample, so
// a clip shorter than bins repeats samples across neighbours instead of leaving bins empty.
std::vector<float> peaks (const juce::AudioBuffer<float>& buffer, int64_t numSamples, int bins);
} // namespace brovik

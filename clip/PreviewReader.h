#pragma once
// Reads the LISTEN region at a fractional position with linear interpolation, for both
// audio routes (host block and direct device). Real-time safe: no allocation, no locks;
// the caller holds previewLock.

#include <juce_audio_basics/juce_audio_basics.h>

namespace brovik::preview
{
// Plays numSamples of src (its first `length` samples) from `pos`, advancing by `step`
// source samples per output sample. With two or more outputs channel 0 goes to output 0 and
// channel 1 to output 1; a single output gets their average. `add` mixes into the outputs,
// otherwise they are overwritten. With `loop` the position wraps (modulo the length, so a
// position left far beyond a shortened region comes back into it); without it playback ends
// once the position passes the last sample: pos becomes 0, the remaining outputs are left
// untouched and the function returns false.
bool play (const juce::AudioBuffer<float>& src, int length, double& pos, double step, bool loop, float* const* outputs,
           int numOutputs, int numSamples, bool add) noexcept;

// Source samples per output sample; 1 for rates that are missing or absurd.
double stepFor (double sourceRate, double outputRate) noexcept;
} // namespace brovik::preview

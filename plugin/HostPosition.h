#pragma once
// What the host's play head says about the current block, with every missing,
// non-finite or absurd field replaced by its default (120 bpm, 4/4, stopped, no ppq, no
// sample position).

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace brovik
{
struct HostPosition
{
    // Sample positions beyond this (about 6,000 years at 48 kHz), or below 0, are no position a
    // host can mean: they count as none, and sums with them cannot overflow.
    static constexpr int64_t kMaxTimeInSamples = (int64_t) 1 << 53;
    static bool isSaneTimeInSamples (int64_t t) { return t >= 0 && t <= kMaxTimeInSamples; }

    double bpm = 120.0;
    bool playing = false;
    double ppq = 0.0;
    bool hasPpq = false;
    int64_t timeInSamples = -1;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;

    static HostPosition fromPlayHead (juce::AudioPlayHead* playHead);
};
} // namespace brovik

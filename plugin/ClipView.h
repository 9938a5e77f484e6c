#pragma once
// The published render of the captured clip: immutable once built, shared as
// std::shared_ptr<const ClipView>; readers keep their own reference.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace brovik
{
// One reading of a render's pitch: the clip sample it describes, whether the voice was pitched
// there, the pitch heard and the pitch the render moved it to (fractional MIDI notes).
struct PitchReading
{
    int64_t sample = 0;
    bool voiced = false;
    float detected = 0.0f;
    float rendered = 0.0f;
};

struct ClipView
{
    int32_t generation = 0;
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double ppq = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    bool hasPpq = false;
    int64_t numSamples = 0;
    int64_t selStart = 0;
    int64_t selEnd = 0;
    int64_t timeInSamples = -1;
    std::vector<float> dryPeaks;
    std::vector<float> wetPeaks;
    juce::AudioBuffer<float> region;
    juce::String positionLabel;
    // The render's pitch, one reading per rendered chunk, in time order.
    std::vector<PitchReading> pitchCurve;
};
} // namespace brovik

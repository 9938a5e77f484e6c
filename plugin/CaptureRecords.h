#pragma once
// The records a capture is made of: its note events and its host context. Plain values, passed
// from the recorder to the render worker and into the saved state.

#include <cstdint>

namespace brovik
{
// One captured note event, offset counted from the first captured sample.
struct CapMidi
{
    int32_t offset = 0;
    int32_t note = 0;
    bool on = false;
};

// The host context and counts of one capture (or of the current clip).
struct CaptureInfo
{
    double sampleRate = 48000.0;
    double bpm = 120.0;
    double ppq = 0.0;
    bool hasPpq = false;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    int64_t timeInSamples = -1;
    int32_t numSamples = 0;
    int32_t midiCount = 0;
};
} // namespace brovik

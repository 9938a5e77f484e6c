#pragma once
// The last step of every process() call: loudness matching, the crossfade to the untouched
// dry signal at neutral settings, tone, drive, output gain, mix or stereo double, and the
// safety limiter. Owned by the engine; process() is real-time safe.

#include "pax/Engine.h"
#include "pax/OutputCeiling.h"

#include <cstdint>

namespace pax::detail
{

class OutputStage
{
public:
    // Resets the powers, the matching and limiter gains, the neutral fade and the tone filters.
    void prepare (double sampleRate);

    // The rings the stage reads, all indexed by input position.
    struct Rings
    {
        float* voiced = nullptr;        // the voiced grains' overlap-add; cleared once read
        float* unvoiced = nullptr;      // the unvoiced grains'; cleared once read
        const float* voice = nullptr;   // what the grains were cut from (the mono input less its lowest band)
        const float* dryLeft = nullptr; // the input as received
        const float* dryRight = nullptr;
        int64_t mask = 0;
    };

    // Produces n output samples from the synthesised voice and the dry input, read latency
    // samples behind p0 (zeros before the stream reaches them). right may be null (mono output).
    // The voiced and the unvoiced grains each have a matching gain of their own, which adapts
    // only while they make up nearly all of the synthesised voice; the input's lowest band (the
    // dry mono less the voice ring) is added back as it was.
    void process (const Rings& rings, int64_t p0, int32_t latency, float* left, float* right, int n, const Params& p);

    static constexpr float kCeiling = kOutputCeiling;

private:
    struct Settings
    {
        float gOut, mixC, toneC, cDark, cThin, cPow, cMatch, cRel, fadeStep, bypassTarget, driveGain, driveNorm, near,
            far;
    };

    // tone: 0 off, 1 dark, 2 thin.
    template <int tone, bool driveOn, bool dbl, bool stereo>
    void run (const Rings& rings, int64_t p0, int32_t latency, float* left, float* right, int n, const Settings& st);

    double sampleRate = 48000.0;
    float dryPower = 0.0f;
    float voicedPower = 0.0f;
    float unvoicedPower = 0.0f;
    float voicedGain = 1.0f;
    float unvoicedGain = 1.0f;
    float limiterGain = 1.0f;
    float bypassFade = -1.0f;
    float toneLowState[2]{};
    float toneHighState[2]{};
};

} // namespace pax::detail

#pragma once
// The last step of every process() call: loudness matching, the crossfade to the untouched
// dry signal at neutral settings, tone, drive, output gain, mix or stereo double, and the
// safety limiter. Owned by the engine; process() is real-time safe.

#include "pax/Engine.h"

#include <cstdint>

namespace pax::detail
{

class OutputStage
{
public:
    // Resets the powers, the matching and limiter gains, the neutral fade and the tone filters.
    void prepare (double sampleRate);

    // Produces n output samples from the synthesised voice in outputRing and the dry rings,
    // both read latency samples behind p0 (zeros before the stream reaches them). Each
    // outputRing slot is cleared once read. right may be null (mono output).
    void process (float* outputRing, const float* dryLeftRing, const float* dryRightRing, int64_t ringMask, int64_t p0,
                  int32_t latency, float* left, float* right, int n, const Params& p);

    static constexpr float kCeiling = 0.966f;

private:
    struct Settings
    {
        float gOut, mixC, toneC, cDark, cThin, cPow, cMatch, cRel, fadeStep, bypassTarget, driveGain, driveNorm, near,
            far;
    };

    // tone: 0 off, 1 dark, 2 thin.
    template <int tone, bool driveOn, bool dbl, bool stereo>
    void run (float* outputRing, const float* dryLeftRing, const float* dryRightRing, int64_t ringMask, int64_t p0,
              int32_t latency, float* left, float* right, int n, const Settings& st);

    double sampleRate = 48000.0;
    float dryPower = 0.0f;
    float wetPower = 0.0f;
    float matchGain = 1.0f;
    float limiterGain = 1.0f;
    float bypassFade = -1.0f;
    float toneLowState[2]{};
    float toneHighState[2]{};
};

} // namespace pax::detail

#pragma once
// Every size, period and rate the engine derives from the sample rate, computed once by
// prepare(). Kept apart so the derivation can be checked on its own.

#include <cstdint>

namespace pax::detail
{
// The pitch range the detector reads: A1 (55 Hz) up to about D#6.
inline constexpr double kLowestPitchHz = 55.0;
inline constexpr double kHighestPitchHz = 1250.0;

struct Sizes
{
    double sampleRate = 48000.0;
    int32_t decimation = 4;
    double detectorRate = 12000.0;
    int32_t maxLag = 170;
    int32_t minLag = 12;
    int32_t detectWindow = 384;
    int32_t detectHop = 64;
    int32_t latency = 2048;
    float defaultPeriod = 250.0f;
    double longestPeriod = 872.72727272727275; // sampleRate / 55: the lowest voice handled
    double shortestPeriod = 38.4;              // sampleRate / 1250: the highest
    double lowpassCorner = 3500.0;             // anti-alias filter ahead of the decimation, Hz
    int64_t ringSize = 0;
    int32_t fftSize = 4096;
    int32_t grainLength = 0;
};

// The rate is taken as given when finite and within 8000 ... 768000 Hz, clamped to that
// range when finite, and replaced by 48000 when it is not finite or not positive.
double usableSampleRate (double sampleRate);

Sizes deriveSizes (double sampleRate);
} // namespace pax::detail

#include "Sizes.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
double usableSampleRate (double sampleRate)
{
    if (!std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 48000.0;
    return std::clamp (sampleRate, 8000.0, 768000.0);
}

Sizes deriveSizes (double requestedRate)
{
    Sizes s;
    const double rate = usableSampleRate (requestedRate);
    s.sampleRate = rate;

    // The detector runs near 12 kHz whatever the host rate, so its cost stays flat.
    const long decimation = std::lround (rate / 12000.0);
    s.decimation = decimation < 2 ? 1 : (int32_t) decimation;
    const double b = rate / s.decimation;
    s.detectorRate = b;
    s.lowpassCorner = std::min (0.4 * b, 3500.0);

    // The difference curve reaches 5 % and two lags past the longest period (so that a dip at
    // 55 Hz can be seen to rise again) and integrates over a little more than a period of 75 Hz
    // (at 55 Hz that is 0.93 of the period).
    s.maxLag = (int32_t) std::ceil (1.05 * b / kLowestPitchHz) + 2;
    const auto minLag = (int32_t) std::floor (b / kHighestPitchHz);
    s.minLag = minLag < 3 ? 2 : minLag;
    const int32_t integration = (int32_t) std::ceil (b / 75.0) + 42;
    s.detectWindow = s.maxLag + integration;
    const long hop = std::lround (0.004 * b);
    s.detectHop = hop < 17 ? 16 : (int32_t) hop;

    const double P = rate / kLowestPitchHz;
    s.longestPeriod = P;
    s.shortestPeriod = rate / kHighestPitchHz;
    // The latency hosts have always been told: the room for three periods at 75 Hz, half the
    // detector frame of that range and the mark alignment's reach. The wider range and the
    // look-ahead of the detector are fitted into it (see Analysis).
    const double P75 = rate / 75.0;
    const double window75 = 2.0 * std::ceil (b / 75.0) + 44.0;
    s.latency = (int32_t) std::ceil (3.0 * P75 + 0.5 * window75 * s.decimation + 0.62 * P75) + 64;
    s.defaultPeriod = (float) (0.005 * rate);

    int64_t ring = 1;
    while (4.0 * rate > (double) ring)
        ring *= 2;
    s.ringSize = ring;

    // The formant warp's shortest transform is 64 points, so the largest one may not be smaller.
    const double span = std::max (2.0 * (double) s.defaultPeriod, P);
    const int fftNeed = std::max ((int) (span * 4.2) + 8, 64);
    int fft = 1;
    while (fft < fftNeed)
        fft *= 2;
    s.fftSize = fft;
    s.grainLength = (int32_t) (size_t) (span * 4.0 + 16.0);
    return s;
}
} // namespace pax::detail

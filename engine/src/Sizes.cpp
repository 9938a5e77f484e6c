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

    s.maxLag = (int32_t) std::ceil (b / 75.0) + 2;
    const auto minLag = (int32_t) std::floor (b / 1000.0);
    s.minLag = minLag < 3 ? 2 : minLag;
    s.detectWindow = 2 * (int32_t) std::ceil (b / 75.0) + 44;
    const long hop = std::lround (0.004 * b);
    s.detectHop = hop < 17 ? 16 : (int32_t) hop;

    const double P = rate / 75.0;
    s.longestPeriod = P;
    s.latency = (int32_t) std::ceil (3.0 * P + 0.5 * s.detectWindow * s.decimation + 0.62 * P) + 64;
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

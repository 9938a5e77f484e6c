/*
 * Judges whether the signal around one sample sounds at an expected fundamental or at a related
 * pitch above or below it. checkBands windows about eight periods, transforms them and compares
 * peak powers in narrow bands at ratios of that fundamental with a floor measured between them.
 * The same spectrum gives the harmonic-to-noise ratio, while the level comes from the samples.
 */
#include "BandCheck.h"

#include "Measure.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace paxtest
{
namespace
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kPresentDb = 8.0;  // a band holds a partial when this far above the floor
    constexpr double kAbsentDb = 3.0;   // and none when less far (between: a weak one)
    constexpr double kPeriods = 8.0;    // window length in periods of the expected fundamental
    constexpr double kBandWidth = 0.06; // each band spans its centre +- this fraction of it
} // namespace

BandFrame checkBands (const std::vector<float>& x, int64_t centre, double hz, double rate)
{
    BandFrame f;
    const int n = (int) std::lround (kPeriods * rate / hz);
    // The whole window must lie inside x: 220 Hz at 48 kHz gives n = 1745, from centre - 872 up to
    // centre + 872. Otherwise f goes back before measured is set.
    if (!(hz > 0.0) || n < 16 || centre - n / 2 < 0 || centre - n / 2 + n > (int64_t) x.size())
        return f;
    // Zero padding to at least 2n narrows the bins: 1745 samples go into 4096, about 11.7 Hz each.
    size_t size = 1;
    while (size < (size_t) (2 * n))
        size <<= 1;
    std::vector<std::complex<double>> a (size);
    double energy = 0.0, weight = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (kTwoPi * (i + 0.5) / n);
        const double v = x[(size_t) (centre - n / 2 + i)];
        a[(size_t) i] = v * w;
        energy += v * v * w;
        weight += w;
    }
    fft (a, false);
    std::vector<double> power (size / 2);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = std::norm (a[k]);
    const double binHz = rate / (double) size;

    auto bandDb = [&] (double ratio)
    {
        const double c = ratio * hz / binHz;
        // At 220 Hz, ratio 1 has c = 18.8 and searches bins 17 to 20. Bin 0 (DC) is left out, and
        // a band wholly past the last bin yields -300 dB, so it counts as absent.
        const auto lo = (size_t) std::max (1.0, std::floor (c * (1.0 - kBandWidth)));
        const auto hi = std::min (power.size() - 1, (size_t) std::ceil (c * (1.0 + kBandWidth)));
        double peak = 0.0;
        for (size_t k = lo; k <= hi; ++k)
            peak = std::max (peak, power[k]);
        return 10.0 * std::log10 (peak + 1e-30);
    };
    // Neither ratio is a harmonic of hz, hz/2 or hz/3, so a tone at one of those leaves the floor
    // low.
    const double floorDb = std::max (bandDb (0.75), bandDb (1.25));
    auto present = [&] (double ratio) { return bandDb (ratio) >= floorDb + kPresentDb; };
    auto absent = [&] (double ratio) { return bandDb (ratio) < floorDb + kAbsentDb; };

    f.measured = true;
    f.levelDb = 10.0 * std::log10 (energy / weight + 1e-30);
    // Tested first because a tone at hz/2 also has a partial at 1.0 and would pass as ok. 1.5 is
    // that tone's third harmonic, and 2/3 the second of hz/3.
    const bool below = present (1.0 / 3.0) || present (0.5) || present (2.0 / 3.0) || present (1.5);
    if (below)
        f.verdict = BandVerdict::low;
    else if (!absent (1.0))
        f.verdict = BandVerdict::ok;
    else if (present (2.0) && present (3.0))
        f.verdict = BandVerdict::weak;
    else if (present (2.0) || present (3.0))
        f.verdict = BandVerdict::high;
    else
        f.verdict = BandVerdict::none;

    // Harmonic-to-noise: the bins within E/4 of a harmonic against the bins between them, from
    // E/2 to the last harmonic below 5 kHz.
    double harmonic = 0.0, noise = 0.0;
    const double top = std::min (5000.0, 0.45 * rate);
    for (size_t k = (size_t) std::ceil (0.5 * hz / binHz); k < power.size() && (double) k * binHz < top; ++k)
    {
        // h = 2.2 is 0.2 from a harmonic and counts as harmonic; 2.4 counts as noise. Both classes
        // cover equal widths, so flat noise comes out near 0 dB.
        const double h = (double) k * binHz / hz;
        (std::abs (h - std::round (h)) <= 0.25 ? harmonic : noise) += power[k];
    }
    f.hnrDb = 10.0 * std::log10 ((harmonic + 1e-30) / (noise + 1e-30));
    return f;
}

const char* verdictName (BandVerdict v)
{
    switch (v)
    {
        case BandVerdict::ok:
            return "ok";
        case BandVerdict::low:
            return "low";
        case BandVerdict::high:
            return "high";
        case BandVerdict::weak:
            return "weak";
        case BandVerdict::none:
            return "none";
    }
    return "?";
}
} // namespace paxtest

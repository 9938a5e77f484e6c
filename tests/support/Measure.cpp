/*
 * Turns sample buffers into pitch, level, noise, delay and envelope figures with functions that
 * keep no state between calls. Pitch is found in two stages: a normalised autocorrelation picks
 * the octave, then the harmonic peaks of a windowed spectrum sharpen the value. The pitch track,
 * the envelope and the octave check build on that pitch, and the envelope shift compares two
 * finished envelopes. The spectral measurements share one radix-2 transform and one parabola fit
 * that reads peaks between bins. A frame without clear pitch gives 0, which the envelope and the
 * octave check skip.
 */
#include "Measure.h"

#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>

namespace paxtest
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    using Complex = std::complex<double>;

    size_t powerOfTwoAtLeast (size_t n)
    {
        size_t p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    // Sampled at half steps, so the window is symmetric and has no zero sample: n = 4 gives about
    // 0.15, 0.85, 0.85, 0.15.
    double hann (int i, int n) { return 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / n); }

    // Vertex of the parabola through three equally spaced points, as an offset from the middle.
    double parabolicOffset (double a, double b, double c)
    {
        // The curvature is negative only where the points bend downwards; otherwise the offset is
        // 0, which also avoids dividing by zero. Points 1, 3, 2 give d = -3 and an offset of about
        // 0.17, towards the larger neighbour.
        const double d = a - 2.0 * b + c;
        return d < 0.0 ? 0.5 * (a - c) / d : 0.0;
    }

    // The strongest bin within halfWidth bins of centre, refined by a parabola through the
    // log magnitudes: fractional bin, log level at the vertex, and whether the maximum lay
    // inside the search span rather than on its edge.
    struct SpectralPeak
    {
        double bin, logLevel;
        bool inside;
    };

    SpectralPeak strongestPeak (const std::vector<Complex>& spectrum, double centre, double halfWidth)
    {
        // The limits leave out bin 0 and keep a neighbour on both sides of the peak for the
        // parabola.
        const auto lo = (size_t) std::max (1.0, centre - halfWidth);
        const auto hi = (size_t) std::min ((double) spectrum.size() / 2 - 2, centre + halfWidth);
        size_t peak = lo;
        for (size_t k = lo; k <= hi; ++k)
            if (std::abs (spectrum[k]) > std::abs (spectrum[peak]))
                peak = k;
        auto level = [&] (size_t k) { return std::log (std::abs (spectrum[k]) + 1e-20); };
        const double l0 = level (peak - 1), l1 = level (peak), l2 = level (peak + 1);
        const double d = parabolicOffset (l0, l1, l2);
        // A maximum on the edge of the span may be just the flank of a partial outside it, so the
        // caller is told.
        return { (double) peak + d, l1 - 0.25 * (l0 - l2) * d, peak > lo && peak < hi };
    }

    // A rough period from the normalised autocorrelation: the first strong peak, so that a
    // period of two cycles never beats one.
    double roughPitch (const float* x, int n, double rate, double minHz, double maxHz)
    {
        // Lags run from the shortest period to the longest, but to no more than half the frame, so
        // at least half of it always overlaps. For 1024 samples at 48 kHz the longest lag is 512,
        // and nothing below about 94 Hz can be found.
        const int minLag = std::max (2, (int) std::floor (rate / maxHz));
        const int maxLag = std::min (n / 2, (int) std::ceil (rate / minHz));
        if (maxLag <= minLag + 2)
            return 0.0;
        // One extra lag at each end lets the peak test and the parabola read both neighbours.
        std::vector<double> r ((size_t) maxLag + 2, 0.0);
        for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
        {
            double s = 0.0, e0 = 0.0, e1 = 0.0;
            for (int i = 0; i + lag < n; ++i)
            {
                s += (double) x[i] * x[i + lag];
                e0 += (double) x[i] * x[i];
                e1 += (double) x[i + lag] * x[i + lag];
            }
            // Dividing by the energy of both overlapping parts keeps long lags, which sum fewer
            // products, comparable with short ones.
            r[(size_t) lag] = e0 > 0.0 && e1 > 0.0 ? s / std::sqrt (e0 * e1) : 0.0;
        }
        double best = 0.0;
        for (int lag = minLag; lag <= maxLag; ++lag)
            best = std::max (best, r[(size_t) lag]);
        if (best < 0.5)
            return 0.0;
        // Multiples of the period correlate about as well as the period itself, so the first local
        // peak near the best wins. With 0.97 at lag 240 and 0.98 at lag 480, the threshold is
        // 0.833 and lag 240 is returned.
        for (int lag = minLag; lag <= maxLag; ++lag)
            if (r[(size_t) lag] >= 0.85 * best && r[(size_t) lag] >= r[(size_t) lag - 1]
                && r[(size_t) lag] >= r[(size_t) lag + 1])
                return rate
                       / ((double) lag + parabolicOffset (r[(size_t) lag - 1], r[(size_t) lag], r[(size_t) lag + 1]));
        return 0.0;
    }
} // namespace

void fft (std::vector<Complex>& a, bool inverse)
{
    const size_t n = a.size();
    // Puts the entries in bit-reversed order, with j counting up from the top bit; for n = 8,
    // index 1 trades places with 4 and 3 with 6. The test i < j swaps each pair once, since a
    // second swap would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Butterflies join transforms of half the length, doubling up to n. There is no division by n,
    // so a forward and an inverse pass scale the data by n.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const double angle = (inverse ? twoPi : -twoPi) / (double) len;
        const Complex step (std::cos (angle), std::sin (angle));
        for (size_t s = 0; s < n; s += len)
        {
            Complex w (1.0, 0.0);
            for (size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const Complex u = a[s + k], t = w * a[s + k + len / 2];
                a[s + k] = u + t;
                a[s + k + len / 2] = u - t;
            }
        }
    }
}

double measurePitch (const float* x, int n, double rate, double minHz, double maxHz)
{
    double f0 = roughPitch (x, n, rate, minHz, maxHz);
    if (f0 <= 0.0)
        return 0.0;

    // Refine on the harmonics: Hann window, 8x zero padding, log-parabolic peak interpolation,
    // then the least-squares fundamental of the harmonic frequencies weighted by their level.
    const size_t size = powerOfTwoAtLeast ((size_t) n * 8);
    std::vector<Complex> spectrum (size);
    for (int i = 0; i < n; ++i)
        spectrum[(size_t) i] = x[i] * hann (i, n);
    fft (spectrum, false);
    const double binHz = rate / (double) size;

    // An error in f0 grows h-fold at harmonic h, so high harmonics may at first fall outside their
    // search span. Each pass searches again around the improved value.
    for (int pass = 0; pass < 3; ++pass)
    {
        double num = 0.0, den = 0.0;
        for (int h = 1; h * f0 < std::min (5000.0, 0.45 * rate); ++h)
        {
            const auto peak = strongestPeak (spectrum, h * f0 / binHz, 0.3 * f0 / binHz);
            if (!peak.inside)
                continue;
            const double w = std::exp (peak.logLevel);
            // Minimises the weighted squares of (peak frequency - h * f0), with the peak's linear
            // magnitude as weight. Equal peaks at 201 and 398 Hz give (201 + 2 * 398) / (1 + 4) =
            // 199.4 Hz.
            num += w * h * peak.bin * binHz;
            den += w * h * h;
        }
        if (den <= 0.0)
            return 0.0;
        f0 = num / den;
    }
    return f0;
}

std::vector<double> measurePitchTrack (const std::vector<float>& x, double rate, int64_t start, int64_t end,
                                       int frameLength, int hop, double minHz, double maxHz)
{
    std::vector<double> track;
    // Only whole frames are measured. Unpitched ones stay in the track as 0, so entry k always
    // belongs to the frame k hops after the first.
    for (int64_t at = std::max<int64_t> (start, 0); at + frameLength <= std::min<int64_t> (end, (int64_t) x.size());
         at += hop)
        track.push_back (measurePitch (x.data() + at, frameLength, rate, minHz, maxHz));
    return track;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    // Takes the upper of the two middle values when the count is even: 1, 2, 3, 4 gives 3. The
    // argument is a copy because nth_element reorders it.
    const auto mid = values.begin() + (std::ptrdiff_t) (values.size() / 2);
    std::nth_element (values.begin(), mid, values.end());
    return *mid;
}

double harmonicToNoiseDb (const std::vector<float>& x, double expectedHz, double rate, int64_t start, int64_t end)
{
    const double period = rate / expectedHz;
    const int n = (int) std::ceil (4.5 * period);
    // Padding to at least twice the frame keeps the circular autocorrelation from wrapping round.
    // At 200 Hz and 48 kHz the period is 240, n is 1080 and size is 4096.
    const size_t size = powerOfTwoAtLeast ((size_t) (2 * n));
    // The inverse transform of the power spectrum is the autocorrelation. Its unscaled factor
    // cancels, because results are used only as ratios to others of the same size.
    auto autocorrelation = [size] (std::vector<Complex>& a)
    {
        fft (a, false);
        for (auto& v : a)
            v = std::norm (v);
        fft (a, true);
    };
    std::vector<Complex> window (size);
    for (int i = 0; i < n; ++i)
        window[(size_t) i] = hann (i, n);
    autocorrelation (window);

    std::vector<double> peaks;
    const int lo = (int) std::floor (0.9 * period), hi = (int) std::ceil (1.1 * period);
    for (int64_t at = std::max (start, (int64_t) 0); at + n <= std::min (end, (int64_t) x.size()); at += n / 4)
    {
        double mean = 0.0;
        for (int i = 0; i < n; ++i)
            mean += x[(size_t) (at + i)];
        mean /= n;
        std::vector<Complex> a (size);
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = (x[(size_t) (at + i)] - mean) * hann (i, n);
        autocorrelation (a);
        const double zero = a[0].real() / window[0].real();
        // Skips silent frames, which would divide by zero, and also NaN, for which the comparison
        // is false.
        if (!(zero > 0.0))
            continue;
        double best = -1.0;
        for (int lag = lo; lag <= hi && lag < n; ++lag)
            best = std::max (best, a[(size_t) lag].real() / window[(size_t) lag].real() / zero);
        // Keeps the ratio and its logarithm finite, which limits the result to about 90 dB either
        // way.
        peaks.push_back (std::clamp (best, 1e-9, 1.0 - 1e-9));
    }
    if (peaks.empty())
        return 0.0;
    // A median r of 0.5 means equal harmonic and noise energy, 0 dB; 0.99 gives about 20 dB. A
    // range with no usable frame also returns 0.
    const double r = median (peaks);
    return 10.0 * std::log10 (r / (1.0 - r));
}

LevelSpectrum::LevelSpectrum (const std::vector<float>& x, double rate, int64_t start, int64_t end)
{
    start = std::max<int64_t> (start, 0);
    end = std::min<int64_t> (end, (int64_t) x.size());
    // An empty range still gets one frame of zeros, so the transform has something to work on; the
    // scale is then 0 and levels read -300 dB.
    const int n = (int) std::max<int64_t> (end - start, 1);
    std::vector<Complex> a (powerOfTwoAtLeast ((size_t) n * 4));
    double windowSum = 0.0;
    for (int i = 0; i < n && start + i < end; ++i)
    {
        const double w = hann (i, n);
        a[(size_t) i] = x[(size_t) (start + i)] * w;
        windowSum += w;
    }
    fft (a, false);
    binHz = rate / (double) a.size();
    // A sine of amplitude 1 splits between positive and negative frequency, each peaking at half
    // the window's sum, so this factor brings it to 1, or 0 dB.
    scale = windowSum > 0.0 ? 2.0 / windowSum : 0.0;
    magnitude.resize (a.size() / 2 + 1);
    for (size_t k = 0; k < magnitude.size(); ++k)
        magnitude[k] = std::abs (a[k]);
}

double LevelSpectrum::strongestDb (double loHz, double hiHz, double* atHz) const
{
    // Both limits stay one bin inside the array for the parabola, and hi is never below lo, so at
    // least one bin is examined.
    const auto lo = (size_t) std::clamp (std::floor (loHz / binHz), 1.0, (double) magnitude.size() - 2);
    const auto hi = (size_t) std::clamp (std::ceil (hiHz / binHz), (double) lo, (double) magnitude.size() - 2);
    size_t peak = lo;
    for (size_t k = lo; k <= hi; ++k)
        if (magnitude[k] > magnitude[peak])
            peak = k;
    auto level = [this] (size_t k) { return std::log (magnitude[k] + 1e-20); };
    const double l0 = level (peak - 1), l1 = level (peak), l2 = level (peak + 1);
    const double d = parabolicOffset (l0, l1, l2);
    if (atHz != nullptr)
        *atHz = ((double) peak + d) * binHz;
    // The vertex is found in natural logs and turned back into a magnitude for scaling; the small
    // constant sets a floor of -300 dB.
    return 20.0 * std::log10 (std::exp (l1 - 0.25 * (l0 - l2) * d) * scale + 1e-15);
}

double LevelSpectrum::peakDb (double hz, double halfWidthHz) const
{
    return strongestDb (hz - halfWidthHz, hz + halfWidthHz);
}

int measureDelay (const std::vector<float>& reference, const std::vector<float>& signal, int maxLag)
{
    int bestLag = 0;
    // Starts below any possible correlation, so lag 0 is always accepted first. On a tie the
    // shorter lag stays, and silence gives 0.
    double best = -2.0;
    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double s = 0.0, e0 = 0.0, e1 = 0.0;
        for (size_t i = 0; i < reference.size() && i + (size_t) lag < signal.size(); ++i)
        {
            s += (double) reference[i] * signal[i + (size_t) lag];
            e0 += (double) reference[i] * reference[i];
            e1 += (double) signal[i + (size_t) lag] * signal[i + (size_t) lag];
        }
        // Normalised over the overlap alone, so neither a gain change nor the shrinking overlap at
        // long lags shifts the result.
        const double r = e0 > 0.0 && e1 > 0.0 ? s / std::sqrt (e0 * e1) : 0.0;
        if (r > best)
        {
            best = r;
            bestLag = lag;
        }
    }
    return bestLag;
}

double Envelope::at (double hz) const
{
    // Fractional grid index, 192 entries to the octave: 80 Hz lies at 192.
    const double k = 12.0 * std::log2 (hz / lowestHz) / step;
    // Written as a negation so that a NaN index is rejected too. The upper limit leaves entry i +
    // 1 to interpolate with, and a NaN in either entry carries through to the result.
    if (!(k >= 0.0) || k >= (double) logMagnitude.size() - 1.0)
        return std::nan ("");
    const auto i = (size_t) k;
    return logMagnitude[i] + (logMagnitude[i + 1] - logMagnitude[i]) * (k - (double) i);
}

Envelope measureEnvelope (const std::vector<float>& x, double rate, int64_t start, int64_t end, int fftSize)
{
    const double topHz = 0.45 * rate;
    const auto points = (size_t) std::floor (12.0 * std::log2 (topHz / Envelope::lowestHz) / Envelope::step) + 1;
    std::vector<double> sum (points, 0.0);
    std::vector<int> count (points, 0);
    int frames = 0;
    // The frame goes to the transform without padding, so fftSize must be a power of two.
    std::vector<Complex> a ((size_t) fftSize);
    std::vector<float> frame ((size_t) fftSize);
    for (int64_t at = std::max<int64_t> (start, 0); at + fftSize <= std::min<int64_t> (end, (int64_t) x.size());
         at += fftSize / 2)
    {
        std::copy (x.begin() + at, x.begin() + at + fftSize, frame.begin());
        const double f0 = measurePitch (frame.data(), fftSize, rate);
        if (f0 <= 0.0)
            continue;
        ++frames;
        for (int i = 0; i < fftSize; ++i)
            a[(size_t) i] = frame[(size_t) i] * hann (i, fftSize);
        fft (a, false);
        const double binHz = rate / fftSize;

        // (log2 frequency, log level) of each harmonic peak.
        std::vector<std::pair<double, double>> peaks;
        for (int h = 1; h * f0 < topHz; ++h)
        {
            const auto peak = strongestPeak (a, h * f0 / binHz, 0.25 * f0 / binHz);
            peaks.push_back ({ std::log2 (peak.bin * binHz), peak.logLevel });
        }
        for (size_t j = 0; j + 1 < peaks.size(); ++j)
        {
            const double from = 12.0 * (peaks[j].first - std::log2 (Envelope::lowestHz)) / Envelope::step;
            const double to = 12.0 * (peaks[j + 1].first - std::log2 (Envelope::lowestHz)) / Envelope::step;
            // Fills the grid points from one peak up to, but not including, the next, so a point
            // lying on a peak is counted once per frame.
            for (auto k = (int64_t) std::ceil (std::max (from, 0.0)); (double) k < to && k < (int64_t) points; ++k)
            {
                const double u = ((double) k - from) / (to - from);
                sum[(size_t) k] += peaks[j].second + (peaks[j + 1].second - peaks[j].second) * u;
                ++count[(size_t) k];
            }
        }
    }

    // Only the span every counted frame covered.
    Envelope env;
    // Averaging different sets of frames at neighbouring points would put false steps into the
    // envelope, so a point that some pitched frame missed becomes NaN.
    for (size_t k = 0; k < points; ++k)
        env.logMagnitude.push_back (frames > 0 && count[k] == frames ? sum[k] / frames : std::nan (""));
    return env;
}

double envelopeShiftSemitones (const Envelope& reference, const Envelope& shifted, double loHz, double hiHz,
                               double maxShift, double dynamicRangeDb)
{
    // The slopes along log frequency: a spectral tilt becomes a constant the correlation ignores.
    constexpr double step = 1.0 / 16.0; // semitones
    const int points = (int) std::floor (12.0 * std::log2 (hiHz / loHz) / step);
    // The rise across one semitone centred on hz; a plain gain difference cancels here.
    auto slope = [] (const Envelope& e, double hz)
    { return e.at (hz * std::exp2 (0.5 / 12.0)) - e.at (hz * std::exp2 (-0.5 / 12.0)); };
    // Only where the reference is within dynamicRange of its peak: deep stop bands would
    // otherwise dominate and be matched against a resynthesis noise floor.
    double peak = -1e300;
    for (int i = 0; i < points; ++i)
    {
        const double v = reference.at (loHz * std::exp2 (i * step / 12.0));
        if (!std::isnan (v))
            peak = std::max (peak, v);
    }
    // Envelopes are in natural logs, and one such unit is about 8.686 dB, so 35 dB becomes about
    // 4.03.
    const double floor = peak - dynamicRangeDb / 8.685889638065036;
    std::vector<double> ref ((size_t) points);
    for (int i = 0; i < points; ++i)
    {
        const double hz = loHz * std::exp2 (i * step / 12.0);
        // A NaN level fails the comparison, so unmeasured points are left out along with the weak
        // ones.
        ref[(size_t) i] = reference.at (hz) >= floor ? slope (reference, hz) : std::nan ("");
    }
    int usable = 0;
    for (double v : ref)
        usable += std::isnan (v) ? 0 : 1;

    // Pearson correlation over the points where both slopes exist. Reading `shifted` higher by
    // shift semitones lines it up with the reference, so a positive result means it lies above.
    auto correlation = [&] (double shift)
    {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
        double n = 0;
        for (int i = 0; i < points; ++i)
        {
            const double a = ref[(size_t) i];
            const double b = slope (shifted, loHz * std::exp2 ((i * step + shift) / 12.0));
            if (std::isnan (a) || std::isnan (b))
                continue;
            sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b, n += 1;
        }
        // A large shift can push most points out of the measured range, and the few left might
        // match by chance. With 600 usable points, at least 480 must remain.
        if (n < 0.8 * usable)
            return -1.0;
        const double cov = sab - sa * sb / n, va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        return va > 0.0 && vb > 0.0 ? cov / std::sqrt (va * vb) : -1.0;
    };

    // For 18 semitones there are 288 steps each way and 577 entries, with no shift at entry 288; a
    // best entry of 304 means 1 semitone up.
    const int steps = (int) std::round (maxShift / step);
    std::vector<double> r ((size_t) (2 * steps + 1));
    size_t best = 0;
    for (int s = -steps; s <= steps; ++s)
    {
        r[(size_t) (s + steps)] = correlation (s * step);
        if (r[(size_t) (s + steps)] > r[best])
            best = (size_t) (s + steps);
    }
    double offset = 0.0;
    if (best > 0 && best + 1 < r.size())
        offset = parabolicOffset (r[best - 1], r[best], r[best + 1]);
    return ((double) best - steps + offset) * step;
}
int octaveOffFrames (const std::vector<float>& x, const std::vector<double>& pitchHz, double rate, double factor,
                     int octaves, bool print)
{
    int wrong = 0;
    const int n = 1024, hop = 256;
    // The loop is bounded by pitchHz, so x must hold at least as many samples.
    for (int64_t at = (int64_t) (0.3 * rate); at + n < (int64_t) pitchHz.size(); at += hop)
    {
        // The true pitch is taken at the middle of the frame, where the analysis window weighs
        // most.
        const double expected = factor * pitchHz[(size_t) (at + n / 2)];
        const double f = measurePitch (x.data() + at, n, rate, 60.0, 2500.0);
        // The target is the wrong octave itself: with 200 Hz expected and octaves = 1, readings
        // from about 378 to 424 Hz count. A correct reading is 1200 cents away, and an unpitched
        // frame is not counted.
        if (f > 0.0 && std::abs (cents (f, expected * std::exp2 (octaves))) < 100.0)
        {
            ++wrong;
            if (print)
                std::printf ("  octave %s at %.3f s: expected %.0f Hz, read %.0f Hz\n", octaves < 0 ? "low" : "high",
                             (double) at / rate, expected, f);
        }
    }
    return wrong;
}
} // namespace paxtest

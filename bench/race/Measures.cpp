/*
 * Scores a processed voice against its input and the pitch it should have. trackPitch reads the
 * output's pitch once, slides the readings along the expected contour to find the delay, and
 * stores the errors at that delay; compareEnvelopes takes such a delay to pair input and output
 * frames and compare their spectra. Both append to the frame structs passed in, so several clips
 * can be pooled before summarise, medianDistance and envelopeShift reduce them to figures.
 * measureDelay stands apart and needs only the two signals. NaN means that there was nothing to
 * measure.
 */
#include "Measures.h"

#include "Measure.h"

#include <aubio/aubio.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace race
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    // The tests' own plain radix-2 FFT: no measurement shares code with the engine.
    using paxtest::fft;

    // Smallest power of two not below x: 960 gives 1024, and anything up to 1 gives 1.
    size_t nextPow2 (double x)
    {
        size_t n = 1;
        while ((double) n < x)
            n <<= 1;
        return n;
    }

    // Cepstrally smoothed log-magnitude spectrum (dB, bins 0..N/2) of the frame centred at c.
    bool envelopeAt (const std::vector<float>& x, int64_t c, int n, int cutoff, std::vector<double>& env)
    {
        // The whole frame must lie inside the signal; otherwise env is left untouched.
        if (c - n / 2 < 0 || c + n / 2 > (int64_t) x.size())
            return false;
        std::vector<std::complex<double>> a ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Hann window sampled at half-sample offsets, which makes it symmetric over the n
            // points.
            const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / n);
            a[(size_t) i] = x[(size_t) (c - n / 2 + i)] * w;
        }
        fft (a, false);
        // Half the log of the squared magnitude is the log magnitude. The small floor keeps silent
        // bins finite.
        for (auto& v : a)
            v = 0.5 * std::log (std::norm (v) + 1e-12);
        fft (a, true); // real cepstrum (times n)
        // The cepstrum of a real signal is mirrored, so index n - q belongs with q. Both halves
        // must be cleared alike, or the envelope would no longer come out real.
        for (int q = cutoff + 1; q < n - cutoff; ++q)
            a[(size_t) q] = 0.0;
        // Halving the last kept pair softens the edge of the cut, which reduces ripple in the
        // envelope.
        a[(size_t) cutoff] *= 0.5;
        a[(size_t) (n - cutoff)] *= 0.5;
        fft (a, false);
        env.resize ((size_t) n / 2 + 1);
        // Neither transform is scaled, hence the division by n. The factor 20 / ln 10, about 8.69,
        // turns natural log magnitude into dB.
        for (int k = 0; k <= n / 2; ++k)
            env[(size_t) k] = a[(size_t) k].real() / n * (20.0 / std::log (10.0));
        return true;
    }

    double atHz (const std::vector<double>& env, double hz, double rate, int n)
    {
        // Fractional bin of the frequency: 1000 Hz with n 2048 at 48 kHz is bin 42.67, so the
        // result lies two thirds of the way from bin 42 to 43. Frequencies past the last bin get
        // its value.
        const double b = hz * n / rate;
        const size_t i = (size_t) b;
        if (i + 1 >= env.size())
            return env.back();
        const double f = b - (double) i;
        return env[i] + (env[i + 1] - env[i]) * f;
    }

    // Levels (dB) of the harmonics of f0 in the frame centred at c, interpolated in log
    // frequency onto the grid; NaN outside the harmonics found.
    bool harmonicEnvelope (const std::vector<float>& x, int64_t c, int n, double f0, double rate,
                           const std::vector<double>& grid, std::vector<double>& out)
    {
        if (c - n / 2 < 0 || c + n / 2 > (int64_t) x.size() || f0 <= 0.0)
            return false;
        std::vector<std::complex<double>> a ((size_t) n);
        for (int i = 0; i < n; ++i)
            a[(size_t) i] = x[(size_t) (c - n / 2 + i)] * (0.5 - 0.5 * std::cos (2.0 * kPi * (i + 0.5) / n));
        fft (a, false);
        std::vector<double> logf, db;
        for (int k = 1; k * f0 < std::min (7000.0, 0.45 * rate); ++k)
        {
            // Looks for the peak within a quarter of f0 on either side, so a slightly mistuned
            // harmonic is still found while its neighbours stay out. For 200 Hz with n 4096 at 48
            // kHz, the first harmonic is centred on bin 17.07 and bins 12 to 22 are searched.
            const double centre = k * f0 * n / rate, span = 0.25 * f0 * n / rate;
            double peak = 0.0;
            for (int b = (int) std::floor (centre - span); b <= (int) std::ceil (centre + span); ++b)
                if (b > 0 && b < n / 2)
                    peak = std::max (peak, std::norm (a[(size_t) b]));
            logf.push_back (std::log2 (k * f0));
            // The floor limits an empty harmonic to -200 dB instead of minus infinity.
            db.push_back (10.0 * std::log10 (peak + 1e-20));
        }
        out.assign (grid.size(), std::numeric_limits<double>::quiet_NaN());
        // Interpolation needs two harmonics; with fewer, out is already all NaN.
        if (logf.size() < 2)
            return false;
        // The grid rises, so h only ever moves forward. Stopping it at the second to last harmonic
        // keeps h + 1 valid.
        size_t h = 0;
        for (size_t j = 0; j < grid.size(); ++j)
        {
            const double g = std::log2 (grid[j]);
            if (g < logf.front() || g > logf.back())
                continue;
            while (h + 2 < logf.size() && logf[h + 1] < g)
                ++h;
            const double t = (g - logf[h]) / (logf[h + 1] - logf[h]);
            out[j] = db[h] + (db[h + 1] - db[h]) * t;
        }
        return true;
    }

    // 96 points per octave are 8 per semitone, so a shift in semitones is a plain offset on this
    // grid.
    constexpr int kGridPerOctave = 96;
    constexpr double kGridLow = 100.0;
    constexpr int kGridPoints = 7 * kGridPerOctave + 1; // 100 Hz .. 12.8 kHz
    double gridHz (double j) { return kGridLow * std::pow (2.0, j / kGridPerOctave); }
} // namespace

double median (std::vector<double> v) { return percentile (std::move (v), 0.5); }

// Interpolates between the sorted values: for 1, 2, 3, 4 and p 0.5, the position is 1.5 and the
// result 2.5. An empty list gives NaN. Callers must leave NaN out of v, because sorting needs
// values that can be ordered; p is expected in 0..1.
double percentile (std::vector<double> v, double p)
{
    if (v.empty())
        return std::numeric_limits<double>::quiet_NaN();
    std::sort (v.begin(), v.end());
    const double pos = p * (double) (v.size() - 1);
    const size_t i = (size_t) pos;
    if (i + 1 >= v.size())
        return v.back();
    return v[i] + (v[i + 1] - v[i]) * (pos - (double) i);
}

std::mutex& aubioPlanLock()
{
    // Created on first use and shared by every caller, so all planning goes through the same lock.
    static std::mutex m;
    return m;
}

// The tracker runs over the output just once. Each candidate delay only re-pairs the stored
// readings with the expected contour, which keeps the search cheap.
double trackPitch (const std::vector<float>& out, const Job& job, const std::vector<double>& expectHz, double around,
                   double searchSeconds, PitchFrames& into, double lowestHz)
{
    const double rate = job.clip->rate;
    // The huge start value means no voiced sample was seen, and the window then falls to its
    // minimum of 1024. With a lowest pitch of 80 Hz at 48 kHz, four periods are 2400 samples and
    // the window becomes 4096.
    double lowest = lowestHz > 0.0 ? lowestHz : 1e9;
    if (!(lowestHz > 0.0))
        for (double f : expectHz)
            if (f > 0.0)
                lowest = std::min (lowest, f);
    // Four periods of the lowest expected pitch in the window: YIN integrates over half of it.
    const uint_t buf = (uint_t) std::clamp<size_t> (nextPow2 (4.0 * rate / lowest), 1024, 8192);
    const uint_t hop = 256;
    aubio_pitch_t* tracker = nullptr;
    {
        const std::lock_guard<std::mutex> planning (aubioPlanLock());
        tracker = new_aubio_pitch ("yinfast", buf, hop, (uint_t) rate);
    }
    aubio_pitch_set_unit (tracker, "Hz");
    aubio_pitch_set_silence (tracker, -70.0f);
    // Stricter than aubio's default: at 0.15 an /a/ on A4, whose second harmonic sits on the
    // first formant, reads an octave high even on the clean input, and at 0.1 the onset of an
    // /i/ near E6 still does on the perfectly shifted voice (as do more frames of most peers).
    aubio_pitch_set_tolerance (tracker, 0.07f);
    fvec_t* in = new_fvec (hop);
    fvec_t* result = new_fvec (1);
    // YIN compares the first half of its buffer with itself shifted by the lag, so a reading
    // belongs to the middle of [0, buf/2 + lag), not to the middle of the buffer: keep where
    // that span starts (output time) and the pitch found.
    std::vector<std::pair<double, double>> readings;
    // The tracker takes whole hops only, so a shorter remainder at the end is not read.
    for (size_t start = 0; start + hop <= out.size(); start += hop)
    {
        for (uint_t i = 0; i < hop; ++i)
            in->data[i] = out[start + i];
        aubio_pitch_do (tracker, in, result);
        // After this hop the buffer ends at start + hop and began buf earlier; a quarter of buf
        // further on is the middle of its first half. The other half lag depends on the pitch, so
        // errors adds it later.
        readings.emplace_back ((double) (start + hop) - 0.75 * buf, (double) result->data[0]);
    }
    del_fvec (result);
    del_fvec (in);
    {
        const std::lock_guard<std::mutex> planning (aubioPlanLock());
        del_aubio_pitch (tracker);
    }

    // Mean pitch error for one delay. With keep set, it also records each scored frame.
    auto errors = [&] (double delay, PitchFrames* keep)
    {
        double cost = 0.0;
        int count = 0;
        for (const auto& [rough0, found] : readings)
        {
            // Takes off the delay to get from output time to input time. The expected pitch there
            // gives the lag, and half of it moves p to the centre of the span YIN compared. The
            // clamp serves only this lookup; p itself is checked below.
            const double rough = rough0 - delay;
            const int64_t r = std::clamp<int64_t> ((int64_t) rough, 0, (int64_t) expectHz.size() - 1);
            const double lag = expectHz[(size_t) r] > 0.0 ? rate / expectHz[(size_t) r] : 0.0;
            const int64_t p = (int64_t) std::llround (rough + 0.5 * lag);
            if (p < 0 || p >= (int64_t) expectHz.size() || !job.scorable (p, buf / 2))
                continue;
            const double expected = expectHz[(size_t) p];
            if (expected <= 0.0)
                continue;
            const double c =
                found > 0.0 ? 1200.0 * std::log2 (found / expected) : std::numeric_limits<double>::quiet_NaN();
            // Each frame costs at most 100 cents, and a missing pitch costs the same. Otherwise a
            // few octave errors of 1200 cents would outweigh the good frames and pull the delay
            // away from the best fit.
            cost += std::isnan (c) ? 100.0 : std::min (std::abs (c), 100.0);
            ++count;
            if (keep != nullptr)
            {
                keep->cents.push_back (c);
                keep->all.push_back ({ job.clip->name, (double) p, expected, std::max (found, 0.0), (double) buf, c });
                // Written as a negated test so that NaN, which fails every comparison, also counts
                // as gross.
                if (!(std::abs (c) <= 150.0))
                    keep->gross.push_back (
                        { job.clip->name, (double) p, expected, std::max (found, 0.0), (double) buf, c });
                if (std::getenv ("RACE_DEBUG") != nullptr && !(std::abs (c) <= 25.0))
                    std::fprintf (stderr, "miss %s %.3f s expected %.1f found %.1f buf %u\n", job.clip->name.c_str(),
                                  (double) p / rate, expected, found, buf);
            }
        }
        // A delay with no scorable frame gets a cost that no real fit reaches. If that holds for
        // all of them, the given delay is returned unchanged.
        return count > 0 ? cost / count : 1e9;
    };
    // The delay that lines the output's pitch contour up with the expected one best, within
    // the search span around the given delay (0.5 ms steps).
    double best = around, bestCost = errors (around, nullptr);
    // 24 samples at 48 kHz. Only a strictly lower cost replaces the best, so a tie keeps the
    // earlier candidate, starting with the given delay.
    const double step = 0.0005 * rate;
    for (double d = around - searchSeconds * rate; d <= around + searchSeconds * rate + 1e-9; d += step)
    {
        const double c = errors (d, nullptr);
        if (c < bestCost)
        {
            bestCost = c;
            best = d;
        }
    }
    // Frames are stored only in this last pass; storing them during the search would count each
    // one once per delay tried.
    errors (best, &into);
    return best;
}

bool isOctaveError (double cents)
{
    // Takes the nearest whole number of octaves and checks what is left: 1290 cents is one octave
    // plus 90 and counts, 1400 leaves 200 and does not, and 100 rounds to no octave at all. NaN
    // gives false.
    const double octaves = std::round (cents / 1200.0);
    return octaves != 0.0 && std::abs (cents - 1200.0 * octaves) < 150.0;
}

PitchSummary summarise (const PitchFrames& frames)
{
    PitchSummary s;
    s.frames = (int) frames.cents.size();
    std::vector<double> found;
    int within = 0;
    for (double c : frames.cents)
    {
        // Missing frames are kept out of the median and percentile but still count in frames, so
        // they lower the share within 25 cents.
        if (std::isnan (c))
        {
            ++s.missing;
            continue;
        }
        found.push_back (std::abs (c));
        if (std::abs (c) <= 25.0)
            ++within;
        if (isOctaveError (c))
            ++s.octaveErrors;
    }
    s.shareWithin25 = s.frames > 0 ? (double) within / s.frames : 0.0;
    s.medianCents = median (found);
    s.p95Cents = percentile (found, 0.95);
    return s;
}

void compareEnvelopes (const std::vector<float>& out, const Job& job, double delay, EnvelopeFrames& into)
{
    const double rate = job.clip->rate;
    const int n = 2048, hop = 1024;
    // Upper limit for the cepstral cutoff, 2.5 ms: 120 samples at 48 kHz.
    const int maxCut = (int) std::lround (0.0025 * rate);
    // The first call sizes the sums to the grid; later calls add to them, which is how clips are
    // pooled.
    if (into.sumIn.empty())
    {
        into.sumIn.assign (kGridPoints, 0.0);
        into.sumOut.assign (kGridPoints, 0.0);
        for (auto* v : { &into.harmonicIn, &into.harmonicOut, &into.coverIn, &into.coverOut })
            v->assign (kGridPoints, 0.0);
    }
    std::vector<double> grid (kGridPoints), hIn, hOut;
    for (int j = 0; j < kGridPoints; ++j)
        grid[(size_t) j] = gridHz (j);
    // Level-normalised (mean over 300 Hz .. 4 kHz) harmonic envelope added to the sums.
    auto addHarmonic = [&] (const std::vector<double>& e, std::vector<double>& sum, std::vector<double>& cover)
    {
        // Subtracting the frame's mean level keeps loud frames from shaping the sum differently
        // than quiet ones. A frame with no harmonic in the reference band adds nothing.
        double m = 0.0;
        int k = 0;
        for (int j = 0; j < kGridPoints; ++j)
            if (grid[(size_t) j] >= 300.0 && grid[(size_t) j] <= 4000.0 && !std::isnan (e[(size_t) j]))
            {
                m += e[(size_t) j];
                ++k;
            }
        if (k == 0)
            return;
        m /= k;
        for (int j = 0; j < kGridPoints; ++j)
            if (!std::isnan (e[(size_t) j]))
            {
                sum[(size_t) j] += e[(size_t) j] - m;
                // Harmonics reach different grid points in different frames, so each point counts
                // its own contributions for the later average.
                cover[(size_t) j] += 1.0;
            }
    };
    const auto& input = job.clip->samples;
    std::vector<double> ei, eo;
    // Keeps n samples free on both sides, which is just what the 4096-point harmonic frames below
    // need around p.
    for (int64_t p = n; p + n < (int64_t) input.size(); p += hop)
    {
        if (!job.scorable (p, n / 2))
            continue;
        const double fi = job.clip->f0[(size_t) p], fo = job.expectHz[(size_t) p];
        // Half the period of the higher voice, in samples, stays below the pitch peak in either
        // cepstrum: at 400 Hz and 48 kHz that is 60. Both frames share the cutoff, so they are
        // smoothed equally and the difference reflects the spectra.
        const int cutoff = std::clamp ((int) (0.5 * rate / std::max (fi, fo)), 8, maxCut);
        const int64_t q = (int64_t) std::llround ((double) p + delay);
        // The delay can push the output frame past either end of the signal; such a frame is
        // skipped.
        if (!envelopeAt (input, p, n, cutoff, ei) || !envelopeAt (out, q, n, cutoff, eo))
            continue;

        // Distance over the band both voices resolve: above their harmonics, up to 5 kHz.
        const double lo = std::max (200.0, 1.3 * std::max (fi, fo)), hi = std::min (5000.0, 0.45 * rate);
        std::vector<double> d;
        // Quarter-tone steps, 24 per octave, weight the band evenly in log frequency.
        for (double f = lo; f <= hi; f *= std::pow (2.0, 1.0 / 24.0))
            d.push_back (atHz (eo, f, rate, n) - atHz (ei, f, rate, n));
        // A high voice can leave hardly any band above its harmonics; under six points, no
        // distance is recorded.
        if (d.size() >= 6)
        {
            const double mean = std::accumulate (d.begin(), d.end(), 0.0) / (double) d.size();
            double ss = 0.0;
            for (double v : d)
                ss += (v - mean) * (v - mean);
            // Root mean square around the mean difference, so a plain gain change costs nothing:
            // an output 6 dB louder everywhere has distance 0.
            into.distanceDb.push_back (std::sqrt (ss / (double) d.size()));
        }

        // Level-normalised envelopes on the shared grid, for the mean envelopes.
        double mi = 0.0, mo = 0.0;
        std::vector<double> gi (kGridPoints), go (kGridPoints);
        for (int j = 0; j < kGridPoints; ++j)
        {
            gi[(size_t) j] = atHz (ei, gridHz (j), rate, n);
            go[(size_t) j] = atHz (eo, gridHz (j), rate, n);
            mi += gi[(size_t) j];
            mo += go[(size_t) j];
        }
        for (int j = 0; j < kGridPoints; ++j)
        {
            into.sumIn[(size_t) j] += gi[(size_t) j] - mi / kGridPoints;
            into.sumOut[(size_t) j] += go[(size_t) j] - mo / kGridPoints;
        }
        ++into.count;

        // Added only when both sides succeed, so the input and output averages come from the same
        // frames.
        if (harmonicEnvelope (input, p, 4096, fi, rate, grid, hIn)
            && harmonicEnvelope (out, q, 4096, fo, rate, grid, hOut))
        {
            addHarmonic (hIn, into.harmonicIn, into.coverIn);
            addHarmonic (hOut, into.harmonicOut, into.coverOut);
        }
    }
}

double medianDistance (const EnvelopeFrames& e) { return median (e.distanceDb); }

// Slides the mean input envelope along the log-frequency grid and returns the offset at which it
// best matches the output's. A positive result means that the output's envelope lies higher. NaN
// means no frames or no usable overlap.
double envelopeShift (const EnvelopeFrames& e)
{
    if (e.count == 0)
        return std::numeric_limits<double>::quiet_NaN();
    // Mean harmonic envelopes where at least a tenth of the frames reached.
    std::vector<double> in (kGridPoints), outE (kGridPoints);
    std::vector<bool> okIn (kGridPoints), okOut (kGridPoints);
    double maxIn = 0.0, maxOut = 0.0;
    for (int j = 0; j < kGridPoints; ++j)
    {
        maxIn = std::max (maxIn, e.coverIn[(size_t) j]);
        maxOut = std::max (maxOut, e.coverOut[(size_t) j]);
    }
    for (int j = 0; j < kGridPoints; ++j)
    {
        // The test for a maximum above zero keeps points without coverage from passing as 0 >= 0
        // and being divided by zero.
        okIn[(size_t) j] = e.coverIn[(size_t) j] >= 0.1 * maxIn && maxIn > 0.0;
        okOut[(size_t) j] = e.coverOut[(size_t) j] >= 0.1 * maxOut && maxOut > 0.0;
        in[(size_t) j] = okIn[(size_t) j] ? e.harmonicIn[(size_t) j] / e.coverIn[(size_t) j] : 0.0;
        outE[(size_t) j] = okOut[(size_t) j] ? e.harmonicOut[(size_t) j] / e.coverOut[(size_t) j] : 0.0;
    }
    // The fit uses output points between 300 Hz and 4 kHz, which are grid indices 153 to 510.
    const int j0 = (int) std::ceil (kGridPerOctave * std::log2 (300.0 / kGridLow));
    const int j1 = (int) std::floor (kGridPerOctave * std::log2 (4000.0 / kGridLow));
    auto cost = [&] (double semis)
    {
        // Semitones to grid points: 12 semitones are 96. Output point j is compared with the input
        // at j - shift, interpolated between two neighbours that must both be covered.
        const double shift = semis / 12.0 * kGridPerOctave;
        double sum = 0.0, sum2 = 0.0;
        int m = 0;
        for (int j = j0; j <= j1; ++j)
        {
            const double x = j - shift;
            if (!okOut[(size_t) j] || x < 0.0 || x >= kGridPoints - 1)
                continue;
            const size_t i = (size_t) x;
            if (!okIn[i] || !okIn[i + 1])
                continue;
            const double v = in[i] + (in[i + 1] - in[i]) * (x - (double) i);
            const double d = outE[(size_t) j] - v;
            sum += d;
            sum2 += d * d;
            ++m;
        }
        // Too little overlap left: no fit.
        if (m < (j1 - j0) / 3)
            return 1e300;
        // Variance of the difference, so a constant level offset between the envelopes does not
        // affect the fit.
        return sum2 / m - (sum / m) * (sum / m);
    };
    const double step = 0.01;
    double best = 0.0, bestCost = 1e300;
    for (double s = -14.0; s <= 14.0 + 1e-9; s += step)
    {
        const double c = cost (s);
        if (c < bestCost)
        {
            bestCost = c;
            best = s;
        }
    }
    // No offset had enough overlap to be judged.
    if (bestCost >= 1e300)
        return std::numeric_limits<double>::quiet_NaN();
    // Refines the best step with a parabola through it and its two neighbours: costs 4, 1, 2 give
    // 0.5 * (4 - 2) / 4 = 0.25 of a step, or 0.0025 semitones. It is left out when a neighbour had
    // no fit or the three costs are practically on a line.
    const double a = cost (best - step), b = bestCost, c = cost (best + step);
    const double den = a - 2.0 * b + c;
    if (a < 1e300 && c < 1e300 && std::abs (den) > 1e-15)
        best += std::clamp (0.5 * (a - c) / den, -0.5, 0.5) * step;
    return best;
}

double measureDelay (const std::vector<float>& in, const std::vector<float>& out, double rate, double maxSeconds)
{
    // Amplitude envelopes (RMS over 256 samples) sampled every h samples.
    auto envelope = [] (const std::vector<float>& x, int h, size_t length)
    {
        // Running sums of squares give the energy of any window by one subtraction, whatever its
        // length.
        std::vector<double> prefix (x.size() + 1, 0.0);
        for (size_t i = 0; i < x.size(); ++i)
            prefix[i + 1] = prefix[i] + (double) x[i] * x[i];
        std::vector<double> e (length / (size_t) h, 0.0);
        for (size_t k = 0; k < e.size(); ++k)
        {
            const int64_t c = (int64_t) k * h;
            // The window is cut off at the signal's ends but still divided by 256, so the envelope
            // fades there, and it is 0 beyond the end of the shorter signal.
            const int64_t a = std::max<int64_t> (0, c - 128), b = std::min<int64_t> ((int64_t) x.size(), c + 128);
            e[k] = b > a ? std::sqrt ((prefix[(size_t) b] - prefix[(size_t) a]) / 256.0) : 0.0;
        }
        // With the mean left in, the product would favour lags with the most overlap, whatever the
        // shape of the envelopes.
        const double m = e.empty() ? 0.0 : std::accumulate (e.begin(), e.end(), 0.0) / (double) e.size();
        for (auto& v : e)
            v -= m;
        return e;
    };
    const size_t length = std::max (in.size(), out.size());
    auto correlate = [] (const std::vector<double>& a, const std::vector<double>& b, int lag)
    {
        double s = 0.0;
        // For a negative lag the sum starts at -lag, which keeps k + lag from going below zero. A
        // positive lag means that b is late.
        for (int64_t k = std::max<int64_t> (0, -lag); k + lag < (int64_t) b.size() && k < (int64_t) a.size(); ++k)
            s += a[(size_t) k] * b[(size_t) (k + lag)];
        return s;
    };
    // Finds the lag with the highest correlation, refines it with a parabola through its
    // neighbours by at most half a step, and returns samples, not steps.
    auto search = [&] (int h, int fromLag, int toLag)
    {
        const auto ea = envelope (in, h, length), eb = envelope (out, h, length);
        int best = fromLag;
        double bestValue = -1e300;
        for (int lag = fromLag; lag <= toLag; ++lag)
        {
            const double v = correlate (ea, eb, lag);
            if (v > bestValue)
            {
                bestValue = v;
                best = lag;
            }
        }
        double d = 0.0;
        {
            const double a = correlate (ea, eb, best - 1), c = correlate (ea, eb, best + 1);
            const double den = a - 2.0 * bestValue + c;
            if (std::abs (den) > 1e-30)
                d = std::clamp (0.5 * (a - c) / den, -0.5, 0.5);
        }
        return ((double) best + d) * h;
    };
    // A little before zero too: a pull-model peer may deliver its output ahead of the input.
    const double coarse = search (32, -(int) (0.25 * rate / 32), (int) (maxSeconds * rate / 32));
    // The coarse result is in samples, so dividing by 4 gives fine steps. 16 of those are 64
    // samples, two coarse steps either way: a coarse 1000 gives centre 250 and a search from 936
    // to 1064 samples. The full range at the fine step would take far more correlations.
    const int centre = (int) std::lround (coarse / 4.0);
    return search (4, centre - 16, centre + 16);
}
} // namespace race

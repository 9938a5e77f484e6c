// The formant warp against a direct double-precision evaluation of the same envelope warp:
// plain DFTs and cosine sums in place of the fast transforms, the library's log and exp in
// place of the vector ones. Both the vector code and the portable code must agree with it
// to well below anything audible.

#include "EngineRender.h"
#include "FormantWarp.h"
#include "Measure.h"
#include "Signals.h"
#include "VectorCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace paxtest;

namespace
{
constexpr double kTau = 6.283185307179586;

int transformLength (int halfLength, float smoothing, int fftSize)
{
    const int need = (int) (2.0f * smoothing) + 2 * halfLength + 10;
    int M = 64;
    if (need >= 65)
        while (M < fftSize && M < need)
            M *= 2;
    return M;
}

// The warped grain as the warp defines it, computed the slow way; returns the spread.
int referenceWarp (std::vector<double>& grain, int count, int halfLength, float smoothing, bool voiced, float ratio,
                   int fftSize, int capacity)
{
    const int M = transformLength (halfLength, smoothing, fftSize);
    const int half = M / 2;
    std::vector<double> cosine ((size_t) M), sine ((size_t) M);
    for (int i = 0; i < M; ++i)
    {
        cosine[(size_t) i] = std::cos (kTau * i / M);
        sine[(size_t) i] = std::sin (kTau * i / M);
    }
    std::vector<double> t ((size_t) M, 0.0);
    for (int i = 0; i < count; ++i)
        t[(size_t) ((M - halfLength + i) % M)] = grain[(size_t) i];

    std::vector<double> re ((size_t) half + 1), im ((size_t) half + 1), power ((size_t) half + 1);
    double peak = 0.0;
    for (int k = 0; k <= half; ++k)
    {
        double r = 0.0, s = 0.0;
        for (int n = 0; n < M; ++n)
        {
            const auto at = (size_t) ((int64_t) k * n % M);
            r += t[(size_t) n] * cosine[at];
            s -= t[(size_t) n] * sine[at];
        }
        re[(size_t) k] = r;
        im[(size_t) k] = s;
        power[(size_t) k] = r * r + s * s;
        peak = std::max (peak, power[(size_t) k]);
    }
    // The floor stands 120 dB below the strongest bin (and never below a fixed least).
    std::vector<double> logMag ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
        logMag[(size_t) k] = 0.5 * std::log (power[(size_t) k] + std::max (1e-14, 1e-12 * peak));
    // Below the fundamental of a voiced grain: the higher of the spectrum and its mirror image,
    // the mirror held to the fundamental's own level.
    if (voiced)
    {
        const double fundamental = std::min (M / (2.0 * smoothing), half - 1.0);
        const std::vector<double> original (logMag);
        auto at = [&] (double s)
        {
            const int f = std::min ((int) s, half - 1);
            return original[(size_t) f] + (original[(size_t) f + 1] - original[(size_t) f]) * (s - f);
        };
        const double level = at (fundamental);
        for (int k = 0; k < std::min ((int) std::ceil (fundamental), half); ++k)
        {
            const double mirrored = at (std::min (2.0 * fundamental - k, (double) half));
            logMag[(size_t) k] = std::max (original[(size_t) k], std::min (level, mirrored));
        }
    }

    // The cut at a fractional quefrency: the taper moves that far towards the next one. A voiced
    // grain's envelope is cut at 0.3 of its period.
    const double cut = voiced ? (double) (smoothing * 0.6f) : (double) smoothing;
    const double quefrency = std::clamp (cut, 6.0, (double) (half - 2));
    const int cutoff = (int) quefrency;
    const double between = quefrency - cutoff;
    const int last = between > 0.0 ? cutoff + 1 : cutoff;
    auto lifter = [&] (const std::vector<double>& a)
    {
        std::vector<double> c ((size_t) last + 1);
        for (int q = 0; q <= last; ++q)
        {
            double sum = a[0] + ((q % 2 != 0) ? -a[(size_t) half] : a[(size_t) half]);
            for (int k = 1; k < half; ++k)
                sum += 2.0 * a[(size_t) k] * cosine[(size_t) ((int64_t) q * k % M)];
            c[(size_t) q] = sum / M;
        }
        c[(size_t) cutoff - 1] *= 0.75 + 0.25 * between;
        c[(size_t) cutoff] *= 0.5 + 0.25 * between;
        if (last > cutoff)
            c[(size_t) last] *= 0.5 * between;
        std::vector<double> out ((size_t) half + 1);
        for (int k = 0; k <= half; ++k)
        {
            double sum = c[0];
            for (int q = 1; q <= last; ++q)
                sum += 2.0 * c[(size_t) q] * cosine[(size_t) ((int64_t) q * k % M)];
            out[(size_t) k] = sum;
        }
        return out;
    };
    const auto first = lifter (logMag);
    std::vector<double> upper ((size_t) half + 1);
    for (int k = 0; k <= half; ++k)
        upper[(size_t) k] = std::max (first[(size_t) k], logMag[(size_t) k]);
    const auto env = lifter (upper);

    for (int k = 0; k <= half; ++k)
    {
        const double s = k / (double) ratio;
        double v;
        if (s >= half)
        {
            v = env[(size_t) half] - 6.0 * (s - half) / half;
        }
        else
        {
            const int f = (int) s;
            v = env[(size_t) f] + (env[(size_t) f + 1] - env[(size_t) f]) * (s - f);
        }
        const double g = std::exp (std::clamp (v - env[(size_t) k], -7.0, 3.5));
        re[(size_t) k] *= g;
        im[(size_t) k] *= g;
    }
    for (int n = 0; n < M; ++n)
    {
        double sum = re[0] + ((n % 2 != 0) ? -re[(size_t) half] : re[(size_t) half]);
        for (int k = 1; k < half; ++k)
        {
            const auto at = (size_t) ((int64_t) k * n % M);
            sum += 2.0 * (re[(size_t) k] * cosine[at] - im[(size_t) k] * sine[at]);
        }
        t[(size_t) n] = sum / M;
    }

    const int spread = std::max (0, std::min ({ (int) (2.0f * smoothing), (M - count) / 2, (capacity - count) / 2 }));
    const int kept = count + 2 * spread;
    grain.assign ((size_t) kept, 0.0);
    for (int i = 0; i < kept; ++i)
        grain[(size_t) i] = t[(size_t) ((M - halfLength - spread + i) % M)];
    const int fade = spread / 2;
    for (int i = 0; i < fade; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (3.141592653589793 * (i + 1) / (fade + 1));
        grain[(size_t) i] *= w;
        grain[(size_t) (kept - 1 - i)] *= w;
    }
    return spread;
}

// Two cycles of a buzz through two resonances under a Hann window, over a faint noise floor
// (without one, the spectrum's empty bands hold only rounding noise, whose log any change
// of arithmetic moves).
std::vector<float> voicedGrain (double period, int count, uint32_t seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> noise (0.0f, 1e-4f);
    std::vector<float> g ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        double s = 0.0;
        for (int h = 1; h / period < 0.45; ++h)
        {
            const double f = h / period * 48000.0;
            const double a =
                1.0 / (1.0 + std::pow ((f - 700.0) / 150.0, 2)) + 0.5 / (1.0 + std::pow ((f - 2600.0) / 250.0, 2));
            s += a * std::sin (kTau * h * i / period + 0.3 * h);
        }
        g[(size_t) i] = (float) (0.1 * s * (0.5 - 0.5 * std::cos (kTau * i / (count - 1)))) + noise (rng);
    }
    return g;
}
} // namespace

TEST (FormantWarp, MatchesADirectDoublePrecisionWarp)
{
    // The last two use the whole transform the warp was prepared for; the fractional periods
    // put the lifter's cut between two quefrencies.
    struct Case
    {
        double period;
        float ratio;
        int fftSize;
        bool voiced = true;
    };
    for (const Case c :
         { Case{ 300.0, 0.7492f, 4096 }, Case{ 300.0, 1.3348f, 4096 }, Case{ 96.0, 2.0f, 4096 },
           Case{ 600.0, 0.5f, 4096 }, Case{ 150.0, 1.1f, 4096 }, Case{ 217.3, 2.0f, 4096 },
           Case{ 161.9, 0.7492f, 4096, false }, Case{ 300.0, 0.7492f, 1024 }, Case{ 300.0, 1.3348f, 1024 } })
        for (bool vectorised : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "period " << c.period << ", ratio " << c.ratio << ", size " << c.fftSize
                                             << (c.voiced ? "" : ", unvoiced") << (vectorised ? "" : ", portable"));
            pax::detail::Fft fft;
            fft.prepare (c.fftSize);
            const pax::detail::VectorCodeScope path (vectorised);
            pax::detail::FormantWarp warp;
            warp.prepare (c.fftSize);
            const int L = (int) c.period, count = 2 * L + 2, capacity = 4 * count;
            const auto smoothing = (float) (c.period / 2.0);
            const auto source = voicedGrain (c.period, count, (uint32_t) L);

            std::vector<float> grain (source);
            grain.resize ((size_t) capacity, 0.0f);
            const int spread = warp.apply (grain.data(), count, L, smoothing, c.voiced, c.ratio, fft, capacity);
            std::vector<double> want (source.begin(), source.end());
            ASSERT_EQ (spread, referenceWarp (want, count, L, smoothing, c.voiced, c.ratio, c.fftSize, capacity));
            ASSERT_GT (spread, 0);

            double power = 0.0, error = 0.0;
            for (size_t i = 0; i < want.size(); ++i)
            {
                power += want[i] * want[i];
                error += (grain[i] - want[i]) * (grain[i] - want[i]);
            }
            EXPECT_LT (10.0 * std::log10 (error / power), -90.0);
        }
}

// A formant shift down must not put sound where the voice has none. A dark voice (steep
// harmonic roll-off through vowel resonances, like the demo voice) is 60 to 80 dB down above
// 2 kHz; shifted down, each band there should take the level of the band above it, which is
// quieter still. A warp that cuts every reshaped grain off at its window leaves a step at both
// ends that buzzes across the spectrum: with formant -5 the harmonics at 2 to 4 kHz then come
// out about 30 dB louder than any part of the input they could have come from.

namespace
{
constexpr double pi = 3.141592653589793;

// Level in dB of the component at hz, Hann-weighted over n samples from `from`.
double levelDb (const std::vector<float>& x, double hz, double rate, int from, int n)
{
    double c = 0.0, s = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / n);
        const double phase = 2.0 * pi * hz * (from + i) / rate;
        c += x[(size_t) (from + i)] * w * std::cos (phase);
        s += x[(size_t) (from + i)] * w * std::sin (phase);
    }
    return 20.0 * std::log10 (std::sqrt (c * c + s * s) * 4.0 / n + 1e-15);
}

} // namespace

TEST (FormantWarp, AShiftDownAddsNoSoundAboveWhatTheVoiceHas)
{
    const double rate = 48000.0, hz = 220.0;
    const auto voice = paxtest::darkVowel (hz, 1.5, rate);
    const int from = 24000, n = 24000;
    for (float formant : { -3.0f, -5.0f, -8.0f })
    {
        pax::Params p;
        p.formant = formant;
        const auto out = paxtest::renderAligned (voice, rate, p);
        const double e = std::exp2 (formant / 12.0);
        double worst = -1e9, worstHz = 0.0;
        for (int h = (int) std::ceil (2000.0 / hz); h * hz <= 4000.0; ++h)
        {
            // The loudest input harmonic the band's new content can come from (up to one
            // harmonic either side of h * hz / e).
            double source = -1e9;
            const double centre = h * hz / e;
            for (int k = (int) std::floor (centre / hz) - 1; k <= (int) std::ceil (centre / hz) + 1; ++k)
                source = std::max (source, levelDb (voice, k * hz, rate, from, n));
            const double excess = levelDb (out, h * hz, rate, from, n) - source;
            if (excess > worst)
                worst = excess, worstHz = h * hz;
        }
        std::printf ("formant %+.0f: harmonics at 2..4 kHz at most %+.1f dB above their source (at %.0f Hz)\n", formant,
                     worst, worstHz);
        EXPECT_LT (worst, 6.0) << "formant " << formant;
    }
}

// A formant shift must reshape every grain of a held vowel alike. Where the envelope estimate
// changes from one grain to the next (its cut-off stepping between whole quefrencies as the
// period wavers about a whole number of samples, the logarithm of float residue in the empty
// upper bands, the window's leakage below the fundamental), each grain is filtered a little
// differently, and the output carries a noise floor between the harmonics: with LINK and an
// octave up (the chipmunk voice) it stood 26 to 40 dB below them at 0.5 to 1 kHz.

namespace
{
// Energy between the harmonics of f0 against the energy on them (within 15 Hz of each
// harmonic's peak), in dB, over loHz..hiHz of a Blackman-Harris spectrum of n samples.
double inharmonicDb (const std::vector<float>& x, double f0, double rate, int from, int n, double loHz, double hiHz)
{
    std::vector<double> w ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double a = 2.0 * pi * i / n;
        w[(size_t) i] = (0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a))
                        * x[(size_t) (from + i)];
    }
    const double binHz = rate / n;
    const int first = (int) std::ceil (loHz / binHz), last = (int) std::floor (hiHz / binHz);
    std::vector<double> power;
    for (int b = first; b <= last; ++b)
    {
        double re = 0.0, im = 0.0, c = 1.0, s = 0.0;
        const double cs = std::cos (2.0 * pi * b / n), ss = std::sin (2.0 * pi * b / n);
        for (int i = 0; i < n; ++i)
        {
            re += w[(size_t) i] * c;
            im += w[(size_t) i] * s;
            const double t = c * cs - s * ss;
            s = s * cs + c * ss;
            c = t;
        }
        power.push_back (re * re + im * im);
    }
    std::vector<bool> onHarmonic (power.size(), false);
    for (int k = 1; (k - 1) * f0 < hiHz; ++k)
    {
        int peak = -1;
        for (int b = 0; b < (int) power.size(); ++b)
            if (std::abs ((first + b) * binHz - k * f0) < 0.01 * k * f0 + 3.0
                && (peak < 0 || power[(size_t) b] > power[(size_t) peak]))
                peak = b;
        const double centre = peak >= 0 ? (first + peak) * binHz : k * f0;
        for (int b = 0; b < (int) power.size(); ++b)
            if (std::abs ((first + b) * binHz - centre) <= 15.0)
                onHarmonic[(size_t) b] = true;
    }
    double on = 0.0, between = 0.0;
    for (size_t b = 0; b < power.size(); ++b)
        (onHarmonic[b] ? on : between) += power[b];
    return 10.0 * std::log10 (between / on);
}
} // namespace

TEST (FormantWarp, AHeldNoteGetsNoNoiseBetweenItsHarmonics)
{
    const double rate = 48000.0;
    VoiceOptions vowel; // an /a/
    vowel.formants = { { 730, 80 }, { 1090, 90 }, { 2440, 120 }, { 3400, 150 } };
    const int n = 32768, from = (int) (1.25 * rate) - n / 2;

    struct Case
    {
        double hz;
        float pitch, formant;
        bool link;
    };
    const Case cases[] = {
        { 226.0, 12, 0, true }, { 226.0, 0, 12, false }, { 160.0, 7, 0, true }, { 320.0, 12, 0, true }
    };
    for (const auto& c : cases)
    {
        const auto voice = makeVoice ({ VoiceSegment::steady (c.hz, 2.0) }, rate, vowel);
        pax::Params p;
        p.pitch = c.pitch;
        p.formant = c.formant;
        p.link = c.link;
        const auto out = renderAligned (voice.samples, rate, p);
        const double f0 = c.hz * std::exp2 (c.pitch / 12.0);
        const double db = inharmonicDb (out, f0, rate, from, n, 300.0, 1500.0);

        // The same vowel sung at the new pitch with its formants moved alike: what the measure
        // reads on a perfect result.
        VoiceOptions moved = vowel;
        for (auto& f : moved.formants)
            f.hz *= std::exp2 (((c.link ? c.pitch : 0.0f) + c.formant) / 12.0);
        const auto ideal = makeVoice ({ VoiceSegment::steady (f0, 2.0) }, rate, moved);
        const double idealDb = inharmonicDb (ideal.samples, f0, rate, from, n, 300.0, 1500.0);
        std::printf ("%3.0f Hz, pitch %+2.0f, formant %+2.0f%s: between the harmonics %6.1f dB (ideal %6.1f dB)\n",
                     c.hz, c.pitch, c.formant, c.link ? ", link" : "", db, idealDb);
        EXPECT_LT (db, -50.0) << c.hz << " Hz, pitch " << c.pitch << ", formant " << c.formant;
    }
}

// Formants moved down on the held G4: its /a/ puts the second harmonic on the first formant,
// above the fundamental. The envelope below the fundamental must not be raised to that
// harmonic's level, or moving it down cuts the fundamental against the second harmonic and
// the voice reads an octave high.
TEST (FormantWarp, FormantsDownKeepAHighVoicesFundamental)
{
    const double rate = 48000.0;
    const auto voice = paxtest::femaleSlidePhrase (rate, 1.0);
    const int inputHigh = paxtest::octaveOffFrames (voice.samples, voice.pitchHz, rate, 1.0, 1, false);
    for (const float formant : { -3.0f, -5.0f, -8.0f })
    {
        pax::Params p;
        p.formant = formant;
        const auto out = paxtest::renderAligned (voice.samples, rate, p);
        const int outHigh = paxtest::octaveOffFrames (out, voice.pitchHz, rate, 1.0, 1, true);
        std::printf ("formant %+.0f: octave-high frames: engine %d, input %d\n", formant, outHigh, inputHigh);
        EXPECT_LE (outHigh, inputHigh + 1) << formant;
    }
}

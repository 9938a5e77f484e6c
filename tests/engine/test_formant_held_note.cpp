#include "EngineRender.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// A formant shift must reshape every grain of a held vowel alike. Where the envelope estimate
// changes from one grain to the next (its cut-off stepping between whole quefrencies as the
// period wavers about a whole number of samples, the logarithm of float residue in the empty
// upper bands, the window's leakage below the fundamental), each grain is filtered a little
// differently, and the output carries a noise floor between the harmonics: with LINK and an
// octave up (the chipmunk voice) it stood 26 to 40 dB below them at 0.5 to 1 kHz.

using namespace paxtest;

namespace
{
constexpr double pi = 3.141592653589793;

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

TEST (FormantHeldNote, LeavesNoNoiseBetweenTheHarmonics)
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

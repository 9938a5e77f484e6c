#include "EngineRender.h"
#include "Measure.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// An octave up on a high voice must not read an octave low. At ratio 2 every analysis mark
// serves two grains half a period apart; if both repeat the mark's cycle, the output holds
// each input cycle twice, and while the cycles change quickly (here the first formant sweeping down past the pitch as
// the vowel turns to /i/) neighbouring pairs differ, and that difference repeats every input
// period: the input's own pitch comes through, and a pitch tracker reads half the expected
// pitch for about 20 ms.

using namespace paxtest;

namespace
{
std::vector<float> renderShifted (const std::vector<float>& input, double rate, float semitones, float formant = 0.0f)
{
    pax::Params p;
    p.pitch = semitones;
    p.formant = formant;
    return renderAligned (input, rate, p);
}

// A sung phrase: a note, a slide up a fifth, then a held note with vibrato on which the vowel
// moves from /a/ to /i/ (its first formant below the pitch) over 90 ms. Additive synthesis:
// harmonics with a glottal tilt through a cascade of four resonances that glide with the
// vowel, so both the pitch contour and the formants are exact at every sample.
struct Phrase
{
    std::vector<float> samples;
    std::vector<double> hz;
};

Phrase femalePhrase (double rate, double scale)
{
    constexpr double pi = 3.141592653589793;
    const double fa[4] = { 850, 1220, 2810, 3800 }, fi[4] = { 310, 2790, 3310, 4200 };
    const double bw[4] = { 92, 115, 138, 201 };
    const int n = (int) (2.7 * rate);
    Phrase p;
    p.samples.assign ((size_t) n, 0.0f);
    p.hz.assign ((size_t) n, 0.0);
    std::vector<double> amp;
    double phase = 0.0, peak = 0.0;
    for (int s = 0; s < n; ++s)
    {
        const double t = s / rate;
        double note = t < 1.1 ? 60.0 : t < 1.4 ? 60.0 + 7.0 * (t - 1.1) / 0.3 : 67.0;
        if (t >= 1.4)
            note += 0.4 * std::min (1.0, (t - 1.4) / 0.3) * std::sin (2.0 * pi * 5.8 * (t - 1.4));
        const double f0 = scale * 440.0 * std::exp2 ((note - 69.0) / 12.0);
        p.hz[(size_t) s] = f0;
        phase = std::fmod (phase + 2.0 * pi * f0 / rate, 2.0 * pi);
        const int harmonics = (int) (0.45 * rate / f0);
        if (s % 16 == 0 || (int) amp.size() != harmonics)
        {
            const double m = std::clamp ((t - 1.4) / 0.09, 0.0, 1.0);
            amp.assign ((size_t) harmonics, 0.0);
            for (int k = 1; k <= harmonics; ++k)
            {
                const double f = k * f0;
                double a = 1.0 / k / std::sqrt (1.0 + (f / 4000.0) * (f / 4000.0));
                for (int r = 0; r < 4; ++r)
                {
                    const double F = fa[r] * std::pow (fi[r] / fa[r], m), x = f / F, y = 1.0 - x * x,
                                 z = f * bw[r] / (F * F);
                    a /= std::sqrt (y * y + z * z);
                }
                amp[(size_t) k - 1] = a * std::clamp ((0.45 * rate - f) / (0.05 * rate), 0.0, 1.0);
            }
        }
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += amp[(size_t) k - 1] * std::sin (k * phase);
        p.samples[(size_t) s] = (float) v;
        peak = std::max (peak, std::abs (v));
    }
    for (auto& v : p.samples)
        v = (float) (v * 0.5 / peak);
    return p;
}

// Frames (1024 samples, hop 256) of x whose pitch reads within 100 cents of half (octaves =
// -1) or twice (+1) the expected pitch, over frames where the voice is voiced throughout.
int octaveOffFrames (const std::vector<float>& x, const Phrase& voice, double rate, double factor, int octaves,
                     bool print)
{
    int wrong = 0;
    const int n = 1024, hop = 256;
    for (int64_t at = (int64_t) (0.3 * rate); at + n < (int64_t) voice.samples.size(); at += hop)
    {
        const double expected = factor * voice.hz[(size_t) (at + n / 2)];
        const double f = measurePitch (x.data() + at, n, rate, 60.0, 2500.0);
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
} // namespace

TEST (OctaveUpFemale, ReadsNoOctaveLowAcrossAVowelChange)
{
    const double rate = 48000.0;
    const auto voice = femalePhrase (rate, 1.0);
    const auto ideal = femalePhrase (rate, 2.0);
    const auto out = renderShifted (voice.samples, rate, 12.0f);
    const int idealLow = octaveOffFrames (ideal.samples, ideal, rate, 1.0, -1, false);
    const int outLow = octaveOffFrames (out, voice, rate, 2.0, -1, true);
    std::printf ("octave-low frames: engine %d, ideal %d\n", outLow, idealLow);
    EXPECT_LE (outLow, idealLow + 1);
}

// A fourth or a fifth up on the slide into the held note: each grain is two periods of the
// input around a mark, and between the harmonics the grain's spectrum depends on where in the
// cycle the mark sits. Cut at a drifting point of the cycle, the first two harmonics cancel at
// the new fundamental for a while, and the output reads an octave high. (Around the /a/'s first
// formant the second harmonic dominates even the perfectly shifted voice, so the measure reads
// a few frames high on it too.)
TEST (OctaveUpFemale, FourthAndFifthUpReadNoOctaveHighOnTheSlide)
{
    const double rate = 48000.0;
    const auto voice = femalePhrase (rate, 1.0);
    for (const float semitones : { 5.0f, 7.0f })
    {
        const double factor = std::exp2 (semitones / 12.0);
        const auto ideal = femalePhrase (rate, factor);
        const auto out = renderShifted (voice.samples, rate, semitones);
        const int idealHigh = octaveOffFrames (ideal.samples, ideal, rate, 1.0, 1, false);
        const int outHigh = octaveOffFrames (out, voice, rate, factor, 1, true);
        std::printf ("%+.0f semitones: octave-high frames: engine %d, ideal %d\n", semitones, outHigh, idealHigh);
        EXPECT_LE (outHigh, idealHigh + 1) << semitones;
    }
}

// Formants moved down on the held G4: its /a/ puts the second harmonic on the first formant,
// above the fundamental. The envelope below the fundamental must not be raised to that
// harmonic's level, or moving it down cuts the fundamental against the second harmonic and
// the voice reads an octave high.
TEST (OctaveUpFemale, FormantsDownKeepTheFundamental)
{
    const double rate = 48000.0;
    const auto voice = femalePhrase (rate, 1.0);
    const int inputHigh = octaveOffFrames (voice.samples, voice, rate, 1.0, 1, false);
    for (const float formant : { -3.0f, -5.0f, -8.0f })
    {
        const auto out = renderShifted (voice.samples, rate, 0.0f, formant);
        const int outHigh = octaveOffFrames (out, voice, rate, 1.0, 1, true);
        std::printf ("formant %+.0f: octave-high frames: engine %d, input %d\n", formant, outHigh, inputHigh);
        EXPECT_LE (outHigh, inputHigh + 1) << formant;
    }
}

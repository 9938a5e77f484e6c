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
} // namespace

TEST (OctaveUpFemale, ReadsNoOctaveLowAcrossAVowelChange)
{
    const double rate = 48000.0;
    const auto voice = femaleSlidePhrase (rate, 1.0);
    const auto ideal = femaleSlidePhrase (rate, 2.0);
    const auto out = renderShifted (voice.samples, rate, 12.0f);
    const int idealLow = octaveOffFrames (ideal.samples, ideal.pitchHz, rate, 1.0, -1, false);
    const int outLow = octaveOffFrames (out, voice.pitchHz, rate, 2.0, -1, true);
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
    const auto voice = femaleSlidePhrase (rate, 1.0);
    for (const float semitones : { 5.0f, 7.0f })
    {
        const double factor = std::exp2 (semitones / 12.0);
        const auto ideal = femaleSlidePhrase (rate, factor);
        const auto out = renderShifted (voice.samples, rate, semitones);
        const int idealHigh = octaveOffFrames (ideal.samples, ideal.pitchHz, rate, 1.0, 1, false);
        const int outHigh = octaveOffFrames (out, voice.pitchHz, rate, factor, 1, true);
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
    const auto voice = femaleSlidePhrase (rate, 1.0);
    const int inputHigh = octaveOffFrames (voice.samples, voice.pitchHz, rate, 1.0, 1, false);
    for (const float formant : { -3.0f, -5.0f, -8.0f })
    {
        const auto out = renderShifted (voice.samples, rate, 0.0f, formant);
        const int outHigh = octaveOffFrames (out, voice.pitchHz, rate, 1.0, 1, true);
        std::printf ("formant %+.0f: octave-high frames: engine %d, input %d\n", formant, outHigh, inputHigh);
        EXPECT_LE (outHigh, inputHigh + 1) << formant;
    }
}

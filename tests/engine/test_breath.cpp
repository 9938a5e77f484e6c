#include "EngineRender.h"
#include "Measure.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

// Breath is not pitched. A shift up repeats the cycles of the voice, and with them the
// aspiration in them, which comes out as a buzz at the new pitch; and breath after a vowel
// whose shift changed its level came out at the vowel's matching gain (4 to 6 dB over).

using namespace paxtest;

namespace
{
const std::vector<Formant> kVowel = VoiceOptions{}.formants;

// A vowel with aspiration noise through the same resonances, harmonics against noise 20 dB.
std::vector<float> breathyVowel (double hz, double rate, double seconds)
{
    auto voice = makeVoice ({ VoiceSegment::steady (hz, seconds) }, rate).samples;
    const int n = (int) voice.size();
    const auto noise = formantNoise (n, rate, kVowel, (float) (0.1 * rms (voice.data(), n)));
    for (int i = 0; i < n; ++i)
        voice[(size_t) i] += noise[(size_t) i];
    return voice;
}
} // namespace

// The rise of the ratio kept within 4 dB at +5, 5 dB at +7 and 6 dB at +12. Cut as they were, the
// grains raised it by +3.9 to +5.7 dB at +5, +4.9 to +6.4 dB at +7 and +6.4 to +8.9 dB at +12;
// with the cycles' rest raised, +0.7 to +2.2, +1.7 to +3.1 and +3.3 to +4.6 dB.
TEST (Breath, AspirationInAVowelIsNotPitchedByAShiftUp)
{
    struct Case
    {
        float pitch;
        double allowedRise; // dB
    };
    for (const double rate : { 48000.0, 44100.0 })
        for (const double hz : { 150.0, 220.0 })
        {
            const auto vowel = breathyVowel (hz, rate, 2.0);
            const auto from = (int64_t) (0.4 * rate), to = (int64_t) (1.8 * rate);
            const double before = harmonicToNoiseDb (vowel, hz, rate, from, to);
            EXPECT_NEAR (before, 20.0, 1.5) << "the vowel as made";
            for (const Case c : { Case{ 5.0f, 4.0 }, Case{ 12.0f, 6.0 }, Case{ 7.0f, 5.0 } })
            {
                pax::Params p;
                p.pitch = c.pitch;
                const auto out = renderAligned (vowel, rate, p);
                const double after = harmonicToNoiseDb (out, hz * std::exp2 (c.pitch / 12.0), rate, from, to);
                std::printf ("%.0f Hz, %.0f Hz vowel, %+.0f: harmonics to noise %.1f dB -> %.1f dB (%+.1f)\n", rate, hz,
                             c.pitch, before, after, after - before);
                EXPECT_LT (after - before, c.allowedRise) << rate << " Hz, " << hz << " Hz vowel, " << c.pitch;
            }
        }
}

TEST (Breath, BreathAfterAQuietVowelKeepsItsLevel)
{
    // An "oo", its fundamental the strongest harmonic by far.
    const std::vector<Formant> oo = { { 300.0, 60.0 }, { 870.0, 90.0 }, { 2240.0, 120.0 }, { 3300.0, 200.0 } };
    for (const double rate : { 48000.0, 44100.0 })
        for (const auto* formants : { &kVowel, &oo })
            for (const float pitch : { 12.0f, 5.0f })
            {
                VoiceOptions quiet;
                quiet.formants = *formants;
                quiet.peak = 0.1f; // -20 dB
                auto x = makeVoice ({ VoiceSegment::steady (220.0, 1.5) }, rate, quiet).samples;
                const auto breath = formantNoise ((int) rate, rate, kVowel, 0.01f);
                const size_t vowelEnd = x.size();
                x.insert (x.end(), breath.begin(), breath.end());
                pax::Params p;
                p.pitch = pitch;
                const auto out = renderAligned (x, rate, p);
                // From 30 ms after the vowel's end (its last grains overlap the breath) on, in
                // stretches of 100 ms.
                double worst = 0.0;
                for (size_t at = vowelEnd + (size_t) (0.03 * rate); at + (size_t) (0.1 * rate) <= x.size() - 2400;
                     at += (size_t) (0.1 * rate))
                {
                    const int n = (int) (0.1 * rate);
                    const double db = 20.0 * std::log10 (rms (out.data() + at, n) / rms (x.data() + at, n));
                    if (std::abs (db) > std::abs (worst))
                        worst = db;
                }
                std::printf ("%.0f Hz, %s at -20 dB, %+.0f: breath after it at most %+.1f dB off its level\n", rate,
                             formants == &kVowel ? "/a/ " : "/u/", pitch, worst);
                EXPECT_LT (std::abs (worst), 3.0) << rate << " Hz, pitch " << pitch;
            }
}

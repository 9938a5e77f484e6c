#include "EngineRender.h"
#include "Measure.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

// An octave down, a grain two input periods long holds nothing of its own below the input's
// fundamental: the new fundamental takes what the window's skirt around the input's carries
// there, half of it. Every voice came out with its fundamental 6 dB under its second harmonic
// (which sits on the input's fundamental at full height), thinner than a voice at that pitch and
// easily read an octave or a twelfth off in a mix or a room.

using namespace paxtest;

TEST (OctaveDown, TheNewFundamentalKeepsTheLevelOfTheInputsFundamental)
{
    struct Setting
    {
        const char* what;
        float pitch, formant;
    };
    // "Octave Down" is the factory preset.
    const Setting settings[] = { { "-12", -12.0f, 0.0f }, { "Octave Down", -12.0f, -1.0f } };
    for (const double rate : { 48000.0, 44100.0 })
        for (const double hz : { 130.0, 220.0, 340.0 })
            for (const auto& s : settings)
            {
                const auto voice = makeVoice ({ VoiceSegment::vibrato (hz, 1.4, 5.0, 8.0) }, rate);
                pax::Params p;
                p.pitch = s.pitch;
                p.formant = s.formant;
                const auto out = renderAligned (voice.samples, rate, p);
                const auto from = (int64_t) (0.4 * rate), to = (int64_t) (1.2 * rate);
                const LevelSpectrum before (voice.samples, rate, from, to), after (out, rate, from, to);
                const double width = hz * 0.04;
                const double inputH1 = before.peakDb (hz, width), inputH2 = before.peakDb (2.0 * hz, width);
                const double outputH1 = after.peakDb (hz / 2.0, width / 2.0), outputH2 = after.peakDb (hz, width);
                std::printf ("%.0f Hz, %.0f Hz voice, %-11s: input H1 %.1f H2 %.1f dB; output H1 %.1f H2 %.1f dB\n",
                             rate, hz, s.what, inputH1, inputH2, outputH1, outputH2);
                // The new fundamental lies below everything the input holds: the nearest it has
                // is its own fundamental, which the new second harmonic takes over.
                EXPECT_GT (outputH1, outputH2 - 4.5) << rate << " Hz, " << hz << " Hz voice, " << s.what;
                EXPECT_LT (outputH1, outputH2 + 3.0) << rate << " Hz, " << hz << " Hz voice, " << s.what;
            }
}

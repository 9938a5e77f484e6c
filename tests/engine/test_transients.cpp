#include "EngineRender.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// What the resynthesis does with what is not a held voice, whatever the shift: a click in
// silence passes sample for sample, a consonant after a vowel and a pause starts when it
// starts (nothing of it before), and a sibilant keeps its level.

using namespace paxtest;

namespace
{
pax::Params shifted (float pitch)
{
    pax::Params p;
    p.pitch = pitch;
    return p;
}
} // namespace

TEST (Transients, ClicksPassSampleForSample)
{
    for (const double rate : { 48000.0, 44100.0 })
        for (const float pitch : { 12.0f, 5.0f, -12.0f })
        {
            const int at = (int) (0.5 * rate);
            const auto click = impulse ((int) rate, at, 0.8f);
            const auto out = renderAligned (click, rate, shifted (pitch));
            double elsewhere = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
                if ((int) i != at)
                    elsewhere = std::max (elsewhere, (double) std::abs (out[i]));
            EXPECT_NEAR (out[(size_t) at], 0.8f, 1e-4f) << rate << " Hz, pitch " << pitch;
            EXPECT_LT (elsewhere, 1e-4) << rate << " Hz, pitch " << pitch;
        }
}

TEST (Transients, AConsonantAfterAVowelHasNoPreEcho)
{
    for (const double rate : { 48000.0, 44100.0 })
        for (const float pitch : { 12.0f, 5.0f, -12.0f })
        {
            // A vowel, 120 ms of closure, then a burst of noise (as of a "t").
            auto x = makeVoice ({ VoiceSegment::steady (180.0, 0.6) }, rate).samples;
            const size_t closure = x.size();
            x.resize (closure + (size_t) (0.12 * rate), 0.0f);
            const size_t onset = x.size();
            const auto burst = whiteNoise ((int) (0.08 * rate), 0.3f, 11);
            x.insert (x.end(), burst.begin(), burst.end());
            x.resize (x.size() + (size_t) (0.3 * rate), 0.0f);
            const auto out = renderAligned (x, rate, shifted (pitch));
            // The 40 ms before the burst, past the vowel's tail, against the burst.
            const int before = (int) (0.04 * rate);
            const double ahead = rms (out.data() + onset - (size_t) before, before);
            const double burstLevel = rms (out.data() + onset, (int) burst.size());
            const double db = 20.0 * std::log10 (std::max (ahead, 1e-12) / burstLevel);
            std::printf ("%.0f Hz, pitch %+.0f: before the consonant %.1f dB under it\n", rate, pitch, db);
            EXPECT_LT (db, -60.0) << rate << " Hz, pitch " << pitch;
        }
}

TEST (Transients, SibilantsKeepTheirLevel)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        // An "s": noise through resonances at 5 and 7.5 kHz.
        const auto s = formantNoise ((int) rate, rate, { { 5000.0, 1500.0 }, { 7500.0, 2000.0 } }, 0.1f);
        for (const float pitch : { -12.0f, 12.0f, 5.0f })
        {
            const auto out = renderAligned (s, rate, shifted (pitch));
            const int from = (int) (0.2 * rate), n = (int) (0.6 * rate);
            const double db = 20.0 * std::log10 (rms (out.data() + from, n) / rms (s.data() + from, n));
            std::printf ("%.0f Hz, pitch %+.0f: sibilant %+.2f dB\n", rate, pitch, db);
            EXPECT_LT (std::abs (db), 1.0) << rate << " Hz, pitch " << pitch;
        }
    }
}

#include "EngineRender.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// An offset in the input is not shifted: a pitch shift has nothing to move at 0 Hz. Summed by
// the overlapping grains, whose windows do not add up to the same at every ratio, an offset of
// 0.3 came out anywhere between 0.19 and 0.42, stepping with the voicing.

using namespace paxtest;

TEST (Offset, AnOffsetUnderAVoiceComesOutAsItWent)
{
    struct Setting
    {
        const char* what;
        float pitch, formant;
    };
    const Setting settings[] = { { "+12", 12.0f, 0.0f },
                                 { "+5", 5.0f, 0.0f },
                                 { "-12", -12.0f, 0.0f },
                                 { "Octave Up", 12.0f, 1.0f },
                                 { "formant +5", 0.0f, 5.0f } };
    for (const double rate : { 48000.0, 44100.0 })
    {
        VoiceOptions o;
        o.peak = 0.25f;
        auto x = makeVoice ({ VoiceSegment::steady (220.0, 1.2), VoiceSegment::gap (0.2),
                              VoiceSegment::vibrato (180.0, 1.2, 5.5, 50.0) },
                            rate, o)
                     .samples;
        for (auto& v : x)
            v += 0.3f;
        for (const auto& s : settings)
        {
            pax::Params p;
            p.pitch = s.pitch;
            p.formant = s.formant;
            const auto out = renderAligned (x, rate, p);
            // The mean over 40 ms (at least four periods of the output), from when the offset has
            // settled on. (What the voice itself leaves in such a mean reads up to 0.003.)
            const auto w = (size_t) (0.04 * rate);
            double worst = 0.0, step = 0.0, previous = 0.3;
            for (size_t at = (size_t) (0.4 * rate); at + w <= x.size() - (size_t) (0.1 * rate); at += w)
            {
                double mean = 0.0;
                for (size_t i = at; i < at + w; ++i)
                    mean += out[i];
                mean /= (double) w;
                worst = std::max (worst, std::abs (mean - 0.3));
                step = std::max (step, std::abs (mean - previous));
                previous = mean;
            }
            std::printf ("%.0f Hz, %-10s: offset off by at most %.4f, largest step %.4f\n", rate, s.what, worst, step);
            EXPECT_LT (worst, 0.01) << rate << " Hz, " << s.what;
            EXPECT_LT (step, 0.01) << rate << " Hz, " << s.what;
        }
    }
}

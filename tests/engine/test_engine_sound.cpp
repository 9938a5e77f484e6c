#include "AllocationCounter.h"
#include "Measure.h"
#include "Signals.h"
#include "pax/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace paxtest;

namespace
{
VoiceOptions scaledFormants (double factor)
{
    VoiceOptions o;
    for (auto& f : o.formants)
        f.hz *= factor, f.bandwidthHz *= factor;
    return o;
}
} // namespace

TEST (EngineSoundMeasures, ReadKnownVoices)
{
    const double rate = 48000.0;
    for (double hz : { 110.0, 200.0, 400.0, 100.0 * std::exp2 (7.3 / 12.0) })
    {
        const auto v = makeVoice ({ VoiceSegment::steady (hz, 1.0) }, rate);
        const auto track = measurePitchTrack (v.samples, rate, 0, (int64_t) v.samples.size(), 2048, 1024);
        std::vector<double> errors;
        for (double f : track)
            errors.push_back (std::abs (cents (f, hz)));
        std::printf ("%.1f Hz: median error %.3f cents, max %.3f\n", hz, median (errors),
                     *std::max_element (errors.begin(), errors.end()));
        EXPECT_LT (median (errors), 0.5) << hz;
    }

    const auto base = makeVoice ({ VoiceSegment::steady (200.0, 1.0) }, rate);
    const auto ref = measureEnvelope (base.samples, rate, 0, 48000);
    struct Case
    {
        double f0, semitones;
    };
    for (const auto& c :
         { Case{ 400.0, 12.0 }, Case{ 200.0, 5.0 }, Case{ 200.0, -5.0 }, Case{ 400.0, 0.0 }, Case{ 150.0, 0.0 } })
    {
        const auto v =
            makeVoice ({ VoiceSegment::steady (c.f0, 1.0) }, rate, scaledFormants (std::exp2 (c.semitones / 12.0)));
        const double shift = envelopeShiftSemitones (ref, measureEnvelope (v.samples, rate, 0, 48000));
        std::printf ("f0 %.0f formants %+.0f st: measured %+.3f st\n", c.f0, c.semitones, shift);
        EXPECT_NEAR (shift, c.semitones, 0.5);
    }
}

#include "AllocationCounter.h"
#include "SafeParams.h"
#include "TargetPitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using pax::MidiEvent;
using pax::Params;
using pax::detail::TargetPitch;

namespace
{
// At 44000 Hz a period of 100 samples is exactly 440 Hz, so the detected note is exactly 69
// and a transpose of d - 69 asks for exactly d.
constexpr double kRate = 44000.0;
constexpr float kA4Period = 100.0f;
constexpr float kA4 = 69.0f;

struct Rig
{
    TargetPitch target;
    bool afterVoiced = false;
    Rig() { target.prepare (kRate); }

    // One voiced grain, as the synthesis calls it: the first, and the first after a pause, start a stretch.
    float grain (const Params& p, float period = kA4Period, double synthPos = 0.0)
    {
        const float ratio = target.voicedGrain (period, synthPos, p, !afterVoiced);
        afterVoiced = true;
        return ratio;
    }

    void pause()
    {
        target.unvoicedGrain();
        afterVoiced = false;
    }
};

Params quantize (int key, int scale, float desired)
{
    Params p;
    p.mode = pax::Mode::quantize;
    p.key = key;
    p.scale = scale;
    p.retune = 0.0f;
    p.pitch = desired - kA4;
    return p;
}

constexpr int kChromatic = 0;
constexpr int kMajor = 1;
} // namespace

TEST (TargetPitch, QuantizeSnapsAndHoldsWithHysteresis)
{
    struct Step
    {
        int key;
        float desired;
        float expected;
        bool pauseBefore = false;
    };
    struct Case
    {
        const char* what;
        int scale;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        { "nearest in-scale neighbour", kMajor, { { 0, 61.5f, 62.0f } } },
        { "tie goes to the lower note", kMajor, { { 0, 61.0f, 60.0f } } },
        { "in-scale note snaps to itself", kMajor, { { 0, 64.0f, 64.0f } } },
        { "fresh snap of 64.6 moves up", kMajor, { { 0, 64.6f, 65.0f } } },
        { "hysteresis holds within 0.62", kMajor, { { 0, 64.0f, 64.0f }, { 0, 64.6f, 64.0f }, { 0, 64.7f, 65.0f } } },
        { "hysteresis beats a nearer note", kChromatic, { { 0, 60.0f, 60.0f }, { 0, 60.6f, 60.0f } } },
        { "a pause forgets the held note", kMajor, { { 0, 64.0f, 64.0f }, { 0, 64.6f, 65.0f, true } } },
        // E is not in C# major: the held note gives way at once although the voice is within 0.62.
        { "key change re-snaps", kMajor, { { 0, 64.0f, 64.0f }, { 0, 64.3f, 64.0f }, { 1, 64.3f, 65.0f } } },
        { "negative key wraps", kMajor, { { -11, 61.5f, 61.0f } } },
        { "scale index clamps", 99, { { 0, 62.7f, 63.0f } } }, // clamped to DORIAN: 62 and 63 in, 63 nearer
    };
    for (const auto& c : cases)
    {
        Rig rig;
        int i = 0;
        for (const auto& s : c.steps)
        {
            if (s.pauseBefore)
                rig.pause();
            const float ratio = rig.grain (quantize (s.key, c.scale, s.desired));
            EXPECT_EQ (rig.target.targetNote, s.expected) << c.what << ", step " << i;
            EXPECT_NEAR (ratio, std::exp2 ((s.expected - kA4) / 12.0f), 1e-6f) << c.what << ", step " << i;
            ++i;
        }
    }
}

TEST (TargetPitch, QuantizeRetuneGlidesTheCorrection)
{
    Rig rig;
    auto p = quantize (0, kMajor, 61.5f);
    p.retune = 0.5f; // 100 ms
    rig.grain (p);
    EXPECT_EQ (rig.target.targetNote, 62.0f) << "the first voiced grain lands at once";

    p.pitch = 63.4f - kA4; // snaps to 64, 0.6 above
    rig.grain (p);
    const float first = rig.target.targetNote;
    EXPECT_GT (first, 63.4f + 0.5f);
    EXPECT_LT (first, 64.0f);

    // 100 ms of grains of 100 samples = 44 grains per time constant; after ten constants it has arrived.
    for (int i = 0; i < 440; ++i)
        rig.grain (p);
    EXPECT_NEAR (rig.target.targetNote, 64.0f, 1e-4f);
}

TEST (TargetPitch, TransposeRatioIsExactAndClamped)
{
    struct Case
    {
        float pitch, fine, period, ratio;
    };
    const Case cases[] = {
        { 12.0f, 0.0f, 100.0f, 2.0f },
        { -12.0f, 0.0f, 100.0f, 0.5f },
        { 7.0f, 25.0f, 173.3f, std::exp2 (7.25f / 12.0f) },
        { 36.0f, 0.0f, 100.0f, 4.0f },   // three octaves up renders two
        { -36.0f, 0.0f, 100.0f, 0.25f }, // and down
        { 0.0f, 0.0f, 321.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        Params p;
        p.pitch = c.pitch;
        p.fine = c.fine;
        EXPECT_NEAR (rig.grain (p, c.period), c.ratio, 2e-6f * c.ratio) << c.pitch << " st";
        const float detected = 12.0f * std::log2 ((float) (kRate / c.period) / 440.0f) + 69.0f;
        EXPECT_NEAR (rig.target.targetNote, detected + c.pitch + c.fine / 100.0f, 1e-4f)
            << "keeps the unclamped target";
        EXPECT_TRUE (rig.target.pitchValid);
    }

    Rig rig;
    Params p;
    p.mode = static_cast<pax::Mode> (7); // unknown mode keeps the voice's pitch
    p.pitch = 5.0f;
    EXPECT_EQ (rig.grain (p), 1.0f);
}

TEST (TargetPitch, RobotWithoutGlideSitsOnItsNote)
{
    Rig rig;
    Params p;
    p.mode = pax::Mode::robot;
    p.robotNote = 52;
    p.fine = -30.0f;
    p.glide = 0.0f;
    for (float period : { 100.0f, 180.0f, 95.5f, 240.0f })
    {
        rig.grain (p, period);
        EXPECT_EQ (rig.target.targetNote, 52.0f - 0.3f) << period;
    }

    // With a glide the first grain still lands, and a change of note then slides.
    p.glide = 0.2f;
    rig.pause();
    rig.grain (p);
    EXPECT_EQ (rig.target.targetNote, 52.0f - 0.3f);
    p.robotNote = 60;
    rig.grain (p);
    EXPECT_GT (rig.target.targetNote, 51.7f);
    EXPECT_LT (rig.target.targetNote, 53.0f);
}

TEST (TargetPitch, MidiFollowsTheLastHeldNote)
{
    Rig rig;
    Params p;
    p.mode = pax::Mode::midi;
    p.pitch = 2.0f;
    p.fine = 10.0f;
    p.glide = 0.0f;

    // Block 1 (p0 0, 512 samples): press 60 at 100, press 64 at 200.
    const MidiEvent block1[] = { { 100, 60, true }, { 200, 64, true } };
    rig.target.handleEvents (block1, 2, 512, 0);
    // Block 2 (p0 512): release 64 at 812, a stray release of 70 at 850, release 60 at 1000.
    const MidiEvent block2[] = { { 300, 64, false }, { 338, 70, false }, { 488, 60, false } };
    rig.target.handleEvents (block2, 3, 512, 512);

    struct Step
    {
        double synthPos;
        float expected;
    };
    const Step steps[] = {
        { 50.0, kA4 + 2.1f },                    // before any note: transpose
        { 100.0, 62.1f },                        // the press acts at its own position
        { 199.9, 62.1f },      { 200.0, 66.1f }, // last pressed wins
        { 811.0, 66.1f },      { 812.0, 62.1f }, // releasing it returns to the one still held
        { 900.0, 62.1f },                        // a release of an unheld note changes nothing
        { 1000.0, kA4 + 2.1f }                   // nothing held: back to the voice plus transpose
    };
    for (const auto& s : steps)
    {
        rig.grain (p, kA4Period, s.synthPos);
        EXPECT_NEAR (rig.target.targetNote, s.expected, 1e-5f) << "at " << s.synthPos;
    }
}

TEST (TargetPitch, NoteTimelineOrderClampAndTrim)
{
    TargetPitch t;
    t.prepare (kRate);
    EXPECT_EQ (t.noteAt (0.0), -1);

    // Pressing a held note again moves it to the top; offsets outside the block clamp to it.
    const MidiEvent events[] = { { -5, 60, true }, { 3, 64, true }, { 4, 60, true }, { 40, 60, false } };
    t.handleEvents (events, 4, 16, 1000);
    EXPECT_EQ (t.noteAt (999.0), -1);
    EXPECT_EQ (t.noteAt (1000.0), 60);
    EXPECT_EQ (t.noteAt (1003.0), 64);
    EXPECT_EQ (t.noteAt (1004.0), 60);
    EXPECT_EQ (t.noteAt (1014.9), 60);
    EXPECT_EQ (t.noteAt (1015.0), 64) << "the late release acts on the block's last sample";

    t.trim (1010.0);
    EXPECT_EQ (t.noteAt (1005.0), 60) << "the entry in effect at the cut is kept";
    EXPECT_EQ (t.noteAt (1003.0), -1) << "older entries are gone";
    t.trim (1e9);
    EXPECT_EQ (t.noteAt (1e9), 64) << "the newest entry always stays";

    // prepare forgets held notes and the timeline.
    t.prepare (kRate);
    EXPECT_EQ (t.noteAt (2000.0), -1);
    const MidiEvent release[] = { { 0, 64, false } };
    t.handleEvents (release, 1, 16, 0);
    EXPECT_EQ (t.noteAt (10.0), -1);
}

TEST (TargetPitch, ManyNotesAndEventsNeverAllocate)
{
    TargetPitch t;
    t.prepare (kRate);
    std::vector<MidiEvent> events;
    for (int i = 0; i < 400; ++i)
        events.push_back ({ i % 64, i * 7919 - 100000, true }); // distinct, mostly out of MIDI range
    paxtest::AllocationScope scope;
    for (int block = 0; block < 8; ++block)
        t.handleEvents (events.data(), (int) events.size(), 64, block * 64);
    EXPECT_EQ (scope.count(), 0);
    EXPECT_EQ (t.noteAt (1e9), events.back().note);
}

TEST (TargetPitch, AbsurdSettingsGiveARatioWithinTheLimits)
{
    const float big = std::numeric_limits<float>::max();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Params ps[6];
    ps[0].mode = pax::Mode::quantize, ps[0].pitch = big, ps[0].key = std::numeric_limits<int32_t>::min();
    ps[1].mode = pax::Mode::quantize, ps[1].pitch = -big, ps[1].fine = big, ps[1].retune = big;
    ps[2].mode = pax::Mode::midi, ps[2].pitch = big, ps[2].fine = big, ps[2].glide = big;
    ps[3].mode = pax::Mode::robot, ps[3].robotNote = std::numeric_limits<int32_t>::max(), ps[3].glide = -big;
    ps[4].mode = pax::Mode::quantize, ps[4].pitch = nan, ps[4].fine = inf, ps[4].retune = -inf, ps[4].scale = -4;
    ps[5].mode = pax::Mode::midi, ps[5].pitch = -inf, ps[5].glide = nan;

    Rig rig;
    const MidiEvent held[] = { { 0, 2000000000, true } };
    rig.target.handleEvents (held, 1, 1, 0);
    for (int round = 0; round < 3; ++round)
        for (const auto& raw : ps)
        {
            const float ratio = rig.grain (pax::detail::sanitised (raw), 37.0f + 50.0f * (float) round, 10.0);
            EXPECT_GE (ratio, 0.25f);
            EXPECT_LE (ratio, 4.0f);
            EXPECT_TRUE (std::isfinite (rig.target.targetNote));
            EXPECT_TRUE (std::isfinite (rig.target.detectedNote));
        }
}

TEST (SafeParams, NonFiniteFieldsTakeTheirDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Params p;
    p.mode = pax::Mode::midi;
    p.key = -2;
    p.scale = 40;
    p.robotNote = 300;
    p.link = true;
    p.dbl = true;
    p.pitch = nan;
    p.fine = inf;
    p.formant = -inf;
    p.retune = nan;
    p.glide = inf;
    p.mix = nan;
    p.drive = inf;
    p.tone = -inf;
    p.width = nan;
    p.output = inf;
    const Params s = pax::detail::sanitised (p);
    const Params d;
    EXPECT_EQ (s.mode, pax::Mode::midi);
    EXPECT_EQ (s.key, -2);
    EXPECT_EQ (s.scale, 40);
    EXPECT_EQ (s.robotNote, 300);
    EXPECT_TRUE (s.link);
    EXPECT_TRUE (s.dbl);
    const float Params::*fields[] = {
        &Params::pitch, &Params::fine,  &Params::formant, &Params::retune, &Params::glide,
        &Params::mix,   &Params::drive, &Params::tone,    &Params::width,  &Params::output
    };
    for (auto f : fields)
        EXPECT_EQ (s.*f, d.*f);

    Params finite;
    finite.pitch = -1e30f;
    finite.mix = 7.0f;
    const Params kept = pax::detail::sanitised (finite);
    EXPECT_EQ (kept.pitch, -1e30f) << "finite values are the stages' to clamp";
    EXPECT_EQ (kept.mix, 7.0f);
}

// A new pass of playback starts the live engine afresh: two passes over the same input give the
// same output to the bit, whatever ran before; continuous playback is never cut.
#include "AllocationCounter.h"
#include "CaptureRig.h"
#include "Signals.h"
#include "pax/Engine.h"
#include "plugin/TransportWatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{
using brovik::HostPosition;

HostPosition position (bool playing, int64_t sample, std::optional<double> ppq = std::nullopt)
{
    HostPosition p;
    p.playing = playing;
    p.timeInSamples = sample;
    p.hasPpq = ppq.has_value();
    p.ppq = ppq.value_or (0.0);
    return p;
}

// Blocks of 480 samples at 48 kHz and 120 bpm: 0.02 quarter notes each.
TEST (TransportWatch, StartsAfreshOnPlayAndOnJumpsOnly)
{
    struct Step
    {
        HostPosition pos;
        bool afresh;
    };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        { "stopped, then playing from a stop, then on",
          { { position (false, 0, 0.0), false },
            { position (true, 0, 0.0), true },
            { position (true, 480, 0.02), false },
            { position (true, 960, 0.04), false } } },
        { "a locate while playing, then playing on from there",
          { { position (true, 48000, 2.0), true },
            { position (true, 48480, 2.02), false },
            { position (true, 0, 0.0), true },
            { position (true, 480, 0.02), false } } },
        { "Ardour's pre-roll: the sample position held at 0 while the musical one runs up",
          { { position (true, 0, -0.06), true },
            { position (true, 0, -0.04), false },
            { position (true, 0, -0.02), false },
            { position (true, 0, 0.0), false },
            { position (true, 480, 0.02), false } } },
        { "a host that leaves the musical position alone",
          { { position (true, 1000, 0.0), true },
            { position (true, 1480, 0.0), false },
            { position (true, 48000, 0.0), true } } },
        { "sample position only",
          { { position (true, 0), true }, { position (true, 480), false }, { position (true, 5), true } } },
        { "musical position only",
          { { position (true, -1, 1.0), true },
            { position (true, -1, 1.02), false },
            { position (true, -1, 1.0401), false }, // a tempo change within a block
            { position (true, -1, 8.0), true } } },
        { "no position at all: only the start counts",
          { { position (true, -1), true },
            { position (true, -1), false },
            { position (false, -1), false },
            { position (true, -1), true } } },
        { "stopping, locating while stopped, playing again",
          { { position (true, 0, 0.0), true },
            { position (false, 480, 0.02), false },
            { position (false, 96000, 4.0), false },
            { position (true, 96000, 4.0), true } } },
    };
    for (const auto& c : cases)
    {
        brovik::TransportWatch watch;
        for (size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ (watch.startsAfresh (c.steps[i].pos, 480, 48000.0), c.steps[i].afresh)
                << c.what << ", step " << i;
    }
}

// A voice with breaths, so that the grains' phases depend on everything before.
const std::vector<float>& testVoice()
{
    static const auto v =
        paxtest::makeVoice ({ paxtest::VoiceSegment::vibrato (196.0, 0.8, 5.0, 40.0), paxtest::VoiceSegment::gap (0.15),
                              paxtest::VoiceSegment::slide (220.0, 262.0, 0.7) },
                            48000.0, { {}, 0.5f, 0.02f, 11 })
            .samples;
    return v;
}

float voiceAt (int64_t i) { return i >= 0 && i < (int64_t) testVoice().size() ? testVoice()[(size_t) i] : 0.0f; }

// Plays the voice from host position `from` (transport started from a stop), after `history`
// blocks of other material; returns the left output.
std::vector<float> pass (paxtest::CaptureRig& rig, int64_t from, int history, bool historyPlaying)
{
    rig.head.playing = historyPlaying;
    rig.head.timeInSamples = 7 * 48000;
    rig.head.ppq = 14.0;
    const auto noise = paxtest::whiteNoise (480 * std::max (history, 1), 0.2f, (uint32_t) history + 3);
    for (int b = 0; b < history; ++b)
        rig.processBlock ([&] (int64_t i) { return noise[(size_t) (i % (int64_t) noise.size())]; });
    rig.stopHost();

    rig.head.playing = true;
    rig.head.timeInSamples = from;
    rig.head.ppq = (double) from / 24000.0;
    std::vector<float> out;
    const int64_t start = rig.sent;
    const int blocks = (int) (testVoice().size() / 480) + 10;
    for (int b = 0; b < blocks; ++b)
    {
        rig.processBlock ([&] (int64_t i) { return voiceAt (i - start); });
        out.insert (out.end(), rig.block.getReadPointer (0), rig.block.getReadPointer (0) + 480);
    }
    return out;
}

// Two exports of one session: the same input from the same start, after different amounts of
// other playing and idling, must come out identical (the grains used to keep their phase from
// whatever the instance had processed before).
TEST (TransportAfresh, TwoPassesOfTheSameInputAreIdentical)
{
    paxtest::CaptureRig rig;
    rig.setParameter (pids::pitch, 5.0f);
    rig.setParameter (pids::formant, 2.0f);
    rig.setParameter (pids::mix, 80.0f);
    const auto first = pass (rig, 48000, 37, true);
    const auto second = pass (rig, 48000, 113, false);
    const auto third = pass (rig, 48000, 0, false);
    ASSERT_EQ (first.size(), second.size());
    float peak = 0.0f;
    for (float x : first)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.1f);
    EXPECT_EQ (first, second);
    EXPECT_EQ (first, third);
}

// Continuous playback through a jump-free pass is exactly what one engine makes of the whole
// input from the start: never cut in the middle.
TEST (TransportAfresh, ContinuousPlaybackIsNeverCut)
{
    paxtest::CaptureRig rig;
    rig.setParameter (pids::pitch, -3.0f);
    const auto out = pass (rig, 0, 0, false);

    pax::Engine engine;
    engine.prepare (48000.0, 480);
    pax::Params p = pids::toParams (rig.processor->apvts);
    std::vector<float> left (out.size()), right (out.size());
    for (size_t i = 0; i < out.size(); ++i)
        left[i] = right[i] = voiceAt ((int64_t) i);
    for (size_t at = 0; at < left.size(); at += 480)
        engine.process (left.data() + at, right.data() + at, 480, p, nullptr, 0);
    EXPECT_EQ (out, left);
}

// The host's reset() and a jump both start afresh at the next block, as a new start does; and
// none of it allocates on the audio thread.
TEST (TransportAfresh, ResetAndJumpsStartAfreshWithoutAllocating)
{
    paxtest::CaptureRig rig;
    rig.setParameter (pids::pitch, 7.0f);
    const auto reference = pass (rig, 48000, 20, true);

    // Playing other material, then a locate to 48000 while playing.
    rig.head.playing = true;
    rig.head.timeInSamples = 480000;
    rig.head.ppq = 20.0;
    int64_t allocations = 0;
    std::vector<float> jumped, afterReset;
    {
        for (int b = 0; b < 30; ++b)
            rig.processBlock ([] (int64_t i) { return 0.3f * (float) std::sin (0.05 * (double) i); });
        rig.head.timeInSamples = 48000;
        rig.head.ppq = 2.0;
        const int64_t start = rig.sent;
        jumped.reserve (reference.size());
        const paxtest::AllocationScope scope;
        for (size_t b = 0; b < reference.size() / 480; ++b)
        {
            rig.processBlock ([&] (int64_t i) { return voiceAt (i - start); });
            jumped.insert (jumped.end(), rig.block.getReadPointer (0), rig.block.getReadPointer (0) + 480);
        }
        allocations = scope.count();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (jumped, reference);

    // Without a transport (stopped host), reset() is what starts afresh.
    rig.head.playing = false;
    for (int b = 0; b < 17; ++b)
        rig.processBlock ([] (int64_t i) { return 0.2f * (float) std::sin (0.07 * (double) i); });
    rig.processor->reset();
    const int64_t start = rig.sent;
    for (size_t b = 0; b < reference.size() / 480; ++b)
    {
        rig.processBlock ([&] (int64_t i) { return voiceAt (i - start); });
        afterReset.insert (afterReset.end(), rig.block.getReadPointer (0), rig.block.getReadPointer (0) + 480);
    }
    EXPECT_EQ (afterReset, reference);
}
} // namespace

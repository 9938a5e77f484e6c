// A mono source on the stereo input (a host feeding a mono track into both inputs, the second one
// as digital silence) sounds exactly as the same voice on both inputs, at every setting.
#include "AllocationCounter.h"
#include "CaptureRig.h"
#include "Signals.h"
#include "plugin/InputChannelWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Blocks of 480 samples (10 ms at 48 kHz) given as "L" (left sounds, right silent), "R", "B" (both
// sound), "0" (both silent); the expected answer per block.
TEST (InputChannelWatch, OneSidedSilenceIsAbsentAtOnceAndPresentAgainAfter50ms)
{
    struct Case
    {
        const char* what;
        const char* blocks;
        std::vector<int> absent;
    };
    const Case cases[] = {
        { "a mono source on the left from the first block", "LLL", { 1, 1, 1 } },
        { "on the right", "RR", { 0, 0 } },
        { "a true stereo source", "BBB", { -1, -1, -1 } },
        { "silence decides nothing", "00L0L", { -1, -1, 1, 1, 1 } },
        { "a pause keeps the decision", "LL000L", { 1, 1, 1, 1, 1, 1 } },
        { "the right channel sounding for 40 ms keeps it absent", "LBBBBLL", { 1, 1, 1, 1, 1, 1, 1 } },
        { "for 50 ms brings it back", "LBBBBBB", { 1, 1, 1, 1, 1, -1, -1 } },
        { "the channels swapped", "LLRR", { 1, 1, 1, 1 } },
    };
    std::vector<float> sound (480, 0.25f), quiet (480, 0.0f);
    for (const auto& c : cases)
    {
        brovik::InputChannelWatch watch;
        watch.prepare (48000.0);
        for (size_t b = 0; c.blocks[b] != 0; ++b)
        {
            const char k = c.blocks[b];
            const float* left = k == 'L' || k == 'B' ? sound.data() : quiet.data();
            const float* right = k == 'R' || k == 'B' ? sound.data() : quiet.data();
            EXPECT_EQ (watch.absentChannel (left, right, 480), c.absent[b]) << c.what << ", block " << b;
        }
        watch.reset();
        EXPECT_EQ (watch.absentChannel (sound.data(), sound.data(), 480), -1) << c.what << ", after reset";
    }
}

const std::vector<float>& testVoice()
{
    static const auto v =
        paxtest::makeVoice ({ paxtest::VoiceSegment::gap (0.1), paxtest::VoiceSegment::vibrato (180.0, 1.2, 5.0, 30.0),
                              paxtest::VoiceSegment::gap (0.1), paxtest::VoiceSegment::steady (240.0, 0.6) },
                            48000.0, { {}, 0.5f, 0.0f, 5 })
            .samples;
    return v;
}

// Plays the voice on the left with `right` on the right; returns both outputs.
std::vector<std::vector<float>> playVoice (const std::vector<std::pair<juce::String, float>>& settings,
                                           const std::function<float (int64_t, float)>& right,
                                           int64_t* allocations = nullptr)
{
    paxtest::CaptureRig rig;
    for (const auto& [id, value] : settings)
        rig.setParameter (id, value);
    const auto& v = testVoice();
    const auto left = [&] (int64_t i) { return i < (int64_t) v.size() ? v[(size_t) i] : 0.0f; };
    std::vector<std::vector<float>> out (2);
    for (auto& c : out)
        c.reserve (v.size() + 48000);
    const paxtest::AllocationScope scope;
    while (out[0].size() < v.size() + 4800)
    {
        rig.processBlock (left, [&] (int64_t i) { return right (i, left (i)); });
        for (int c = 0; c < 2; ++c)
            out[(size_t) c].insert (out[(size_t) c].end(), rig.block.getReadPointer (c),
                                    rig.block.getReadPointer (c) + 480);
    }
    if (allocations != nullptr)
        *allocations = scope.count();
    return out;
}

double rms (const std::vector<float>& x)
{
    double s = 0.0;
    for (float v : x)
        s += (double) v * v;
    return std::sqrt (s / (double) x.size());
}

// Before: the processed voice came out 6 dB quiet (matched to (L + R) / 2), and at neutral or with
// LIVE off the dry voice stayed on the left only.
TEST (MonoInput, SilentRightChannelSoundsAsTheVoiceOnBothAtEverySetting)
{
    using S = std::vector<std::pair<juce::String, float>>;
    const std::pair<const char*, S> cases[] = {
        { "neutral", {} },
        { "LIVE off, pitch +5", { { pids::live, 0.0f }, { pids::pitch, 5.0f } } },
        { "pitch +5", { { pids::pitch, 5.0f } } },
        { "formant -3, mix 60", { { pids::formant, -3.0f }, { pids::mix, 60.0f } } },
        { "DOUBLE, width 100", { { pids::pitch, -4.0f }, { pids::dbl, 1.0f }, { pids::width, 100.0f } } },
        { "QUANTIZE with tone and drive", { { pids::mode, 1.0f }, { pids::tone, -30.0f }, { pids::drive, 20.0f } } },
    };
    const double inputRms = rms (testVoice());
    for (const auto& [what, settings] : cases)
    {
        int64_t allocations = -1;
        const auto mono = playVoice (
            settings, [] (int64_t, float) { return 0.0f; }, &allocations);
        const auto both = playVoice (settings, [] (int64_t, float l) { return l; });
        EXPECT_EQ (allocations, 0) << what;
        EXPECT_EQ (mono[0], both[0]) << what;
        EXPECT_EQ (mono[1], both[1]) << what;
        if (std::string (what) != "DOUBLE, width 100")
        {
            EXPECT_EQ (mono[0], mono[1]) << what;
            EXPECT_NEAR (20.0 * std::log10 (rms (mono[1]) / inputRms), 0.0, 1.5) << what;
        }
    }
}

// A stereo source stays stereo: with LIVE off each side is its own input, delayed.
TEST (MonoInput, StereoSourceIsLeftAlone)
{
    const auto out =
        playVoice ({ { pids::live, 0.0f } }, [] (int64_t i, float l) { return i % 4800 < 240 ? 0.0f : -0.5f * l; });
    const int latency = 3109;
    const auto& v = testVoice();
    for (size_t i = (size_t) latency + 24000; i < v.size(); i += 97)
    {
        const auto at = (int64_t) (i - (size_t) latency);
        EXPECT_EQ (out[0][i], v[(size_t) at]) << i;
        EXPECT_EQ (out[1][i], at % 4800 < 240 ? 0.0f : -0.5f * v[(size_t) at]) << i;
    }
}
} // namespace

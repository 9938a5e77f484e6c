// LISTEN: the host route inside processBlock, the direct route through DirectOut's callbacks
// (driven directly, no device needed), and the watchdog that chooses between them.

#include "PreviewInspector.h"
#include "clip/DirectOut.h"
#include "clip/ListenWatchdog.h"
#include "plugin/Processor.h"

#include "AllocationCounter.h"
#include "Eventually.h"

#include <gtest/gtest.h>

#include <cstdlib>

using brovik::BrovikPaxProcessor;
using brovik::DirectOut;
using Inspector = brovik::Preview::Inspector;
using brovik::ListenWatchdog;

namespace
{
// Left channel i + 1, right channel 1001 + i: every sample names its position, silence is 0.
void fillPreview (BrovikPaxProcessor& p, int length, double rate, float offset = 0.0f)
{
    // Every value is a small whole number, which a float holds exactly, so the tests that read
    // without conversion can compare with EXPECT_EQ. The offset tells one render from the next:
    // with 5000, left sample 64 reads 5065.
    juce::AudioBuffer<float> region (2, length);
    for (int i = 0; i < length; ++i)
    {
        region.setSample (0, i, offset + 1.0f + (float) i);
        region.setSample (1, i, offset + 1001.0f + (float) i);
    }
    p.preview.setRegion (region, rate);
}

// This is a toggle: on a preview that is already playing it stops it. Tests that need a fresh
// start therefore call setPlaying (false) first.
void pressListen (BrovikPaxProcessor& p) { p.preview.toggleListen(); }

// One silent host block; the engine turns silence into silence, so the output is the preview.
juce::AudioBuffer<float> hostBlock (BrovikPaxProcessor& p, int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    return buffer;
}

// Each test starts with the host prepared at 48 kHz for blocks of up to 512 samples, a 100-sample
// region at the same rate, and LISTEN already on at the region's start.
struct HostPreview : ::testing::Test
{
    void SetUp() override
    {
        p.prepareToPlay (48000.0, 512);
        fillPreview (p, 100, 48000.0);
        pressListen (p);
    }
    BrovikPaxProcessor p;
};
} // namespace

TEST_F (HostPreview, LoopOffStopsRightAfterTheLastSampleLoopOnWrapsWithoutGap)
{
    for (const bool loop : { false, true })
    {
        SCOPED_TRACE (loop ? "loop on" : "loop off");
        p.preview.setLooping (loop);
        // LISTEN is on when the first pass gets here, from SetUp, and when the second does not,
        // since the region ran out. Turning it off first makes the press below a start in both.
        p.preview.setPlaying (false);
        pressListen (p);

        // Two blocks of 64 cross the end of the 100-sample region inside the second one, at index
        // 100 - 64 = 36. With the loop on, the last sample of that block is position 127 - 100 =
        // 27, so the right channel reads 1001 + 27 = 1028.
        const auto first = hostBlock (p, 2, 64);
        const auto second = hostBlock (p, 2, 64);
        EXPECT_EQ (first.getSample (0, 0), 1.0f);
        EXPECT_EQ (first.getSample (1, 63), 1064.0f);
        EXPECT_EQ (second.getSample (0, 35), 100.0f); // the region's last sample
        EXPECT_EQ (second.getSample (0, 36), loop ? 1.0f : 0.0f);
        EXPECT_EQ (second.getSample (1, 63), loop ? 1028.0f : 0.0f);
        EXPECT_EQ (p.preview.isPlaying(), loop);
        if (!loop)
        {
            EXPECT_EQ (p.preview.fraction(), 0.0f);
            EXPECT_EQ (p.preview.hostPosition(), 0);
        }
        else
            EXPECT_FLOAT_EQ (p.preview.fraction(), 0.28f);
    }
}

TEST_F (HostPreview, ListenStopsAndRestartsFromTheRegionStart)
{
    // Moves the position to 40, so that a restart, which reads 1, can be told from a resume, which
    // would read 41.
    hostBlock (p, 2, 40);
    pressListen (p); // stop
    EXPECT_EQ (hostBlock (p, 2, 16).getMagnitude (0, 16), 0.0f);
    pressListen (p); // start again
    EXPECT_EQ (hostBlock (p, 2, 16).getSample (0, 0), 1.0f);
}

TEST_F (HostPreview, MonoOutputGetsTheAverageOfBothChannels)
{
    BrovikPaxProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (p.setBusesLayout (mono));
    // The processor is prepared again after the layout change and before the next block. LISTEN
    // stays on from SetUp, with the position still at the start.
    p.prepareToPlay (48000.0, 512);

    const auto out = hostBlock (p, 1, 8);
    // Left is 1 + i and right is 1001 + i, so their mean is 501 + i; a plain sum would give twice
    // that.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (out.getSample (0, i), 501.0f + (float) i);
}

TEST_F (HostPreview, NewRenderKeepsThePositionLimitedToTheNewLength)
{
    // The next sample to play is number 64, and the new render must carry on from there: 5000 + 1
    // + 64 = 5065. Reading it moves the position to 65.
    hostBlock (p, 2, 64);
    fillPreview (p, 80, 48000.0, 5000.0f);
    EXPECT_EQ (hostBlock (p, 2, 1).getSample (0, 0), 5065.0f);

    fillPreview (p, 50, 48000.0, 7000.0f); // shorter than the position: wraps to the start
    // Position 65 lies outside 50 samples and goes back to 0. The remainder, 15, would have read
    // 7016; the direct route does take the remainder.
    EXPECT_EQ (hostBlock (p, 2, 1).getSample (0, 0), 7001.0f);
}

TEST_F (HostPreview, ConvertsFromThePreviewRateToTheHostRate)
{
    // On a ramp, linear interpolation is exact: output sample j reads source position j * step.
    struct Case
    {
        double previewRate, hostRate, step;
    };
    for (const auto c :
         { Case{ 24000.0, 48000.0, 0.5 }, Case{ 96000.0, 48000.0, 2.0 }, Case{ 44100.0, 48000.0, 44100.0 / 48000.0 } })
    {
        SCOPED_TRACE (c.previewRate);
        p.prepareToPlay (c.hostRate, 512);
        // Without the loop the output after the region's end has to be silent, which is what the
        // magnitude check after the loop relies on.
        p.preview.setLooping (false);
        p.preview.setPlaying (false);
        fillPreview (p, 100, c.previewRate);
        pressListen (p);

        const auto out = hostBlock (p, 2, 256);
        // Output j is played while its source position j * step is at most 99, the last sample.
        // Step 0.5 gives 199 outputs, step 2 gives 50 and 44.1 kHz gives 108, so each case ends
        // inside the 256-sample block.
        const int played = (int) std::floor (99.0 / c.step) + 1;
        for (int j = 0; j < played; ++j)
        {
            ASSERT_NEAR (out.getSample (0, j), 1.0 + c.step * j, 1.0e-3) << j;
            ASSERT_NEAR (out.getSample (1, j), 1001.0 + c.step * j, 1.0e-3) << j;
        }
        EXPECT_EQ (out.getMagnitude (played, 256 - played), 0.0f);
        EXPECT_FALSE (p.preview.isPlaying());
        EXPECT_EQ (p.preview.fraction(), 0.0f);
    }
}

TEST_F (HostPreview, SkipsTheBlockWhileTheWorkerHoldsTheLock)
{
    // The guard lives until the end of the test, so the whole block is processed with the lock
    // taken. The block comes out silent although LISTEN is on.
    const auto held = p.preview.hold();
    EXPECT_EQ (hostBlock (p, 2, 64).getMagnitude (0, 64), 0.0f);
}

TEST_F (HostPreview, DirectRouteSuspendsTheHostRoute)
{
    // Sets the route flag alone, without opening a device, so the silence comes from the host
    // route standing back.
    Inspector::setDirect (p.preview, true);
    EXPECT_EQ (hostBlock (p, 2, 64).getMagnitude (0, 64), 0.0f);
    Inspector::setDirect (p.preview, false);
}

namespace
{
// Calls the device callback by hand on the test's own thread. The host side is never prepared
// here: the direct route has to work without it.
struct Direct : ::testing::Test
{
    void SetUp() override
    {
        fillPreview (p, 100, 48000.0);
        pressListen (p);
    }

    // One device buffer of `samples` frames on `channels` outputs, prefilled with garbage.
    std::vector<std::vector<float>> run (int channels, int samples)
    {
        // The callback must write every frame it is given, silence included; whatever it skipped
        // would show up as 99.
        std::vector<std::vector<float>> data ((size_t) channels, std::vector<float> ((size_t) samples, 99.0f));
        std::vector<float*> outs;
        for (auto& ch : data)
            outs.push_back (ch.data());
        out.audioDeviceIOCallbackWithContext (nullptr, 0, outs.data(), channels, samples, {});
        return data;
    }

    BrovikPaxProcessor p;
    // Declared after the processor because it is built on that processor's preview: members are
    // built in this order and destroyed in reverse, so the preview outlives it.
    DirectOut out{ p.preview };
};
} // namespace

TEST_F (Direct, ConvertsByPreviewRateOverDeviceRate)
{
    struct Case
    {
        double previewRate, deviceRate;
    };
    for (const auto c :
         { Case{ 48000.0, 48000.0 }, Case{ 48000.0, 96000.0 }, Case{ 44100.0, 48000.0 }, Case{ 96000.0, 44100.0 } })
    {
        SCOPED_TRACE (c.deviceRate);
        fillPreview (p, 100, c.previewRate);
        out.deviceRate = c.deviceRate;
        // The position carries over from the previous case, and the expected ramp starts at source
        // sample 0.
        p.preview.requestRestart();
        // Source samples per device frame: 48000 / 96000 reads every sample twice as slowly, at
        // 0.5. The largest step, 96000 / 44100, reaches about 67 after 32 frames, so no case runs
        // into the region's end.
        const double step = c.previewRate / c.deviceRate;
        const auto data = run (2, 32);
        for (int j = 0; j < 32 && step * j <= 99.0; ++j)
        {
            ASSERT_NEAR (data[0][(size_t) j], 1.0 + step * j, 1.0e-3) << j;
            ASSERT_NEAR (data[1][(size_t) j], 1001.0 + step * j, 1.0e-3) << j;
        }
    }
}

TEST_F (Direct, LoopWrapsLoopOffStopsAndPublishesZero)
{
    out.deviceRate = 48000.0;
    p.preview.setLooping (true);
    // 130 frames are one full pass of 100 and 30 more, so the last frame reads sample 30.
    auto data = run (2, 130);
    EXPECT_EQ (data[0][99], 100.0f);
    EXPECT_EQ (data[0][100], 1.0f);
    EXPECT_EQ (data[0][129], 30.0f);
    EXPECT_TRUE (p.preview.isPlaying());

    p.preview.setLooping (false);
    // The looped run stopped at position 30. Without a restart the region would end after 70
    // frames and frame 99 would already be silent.
    p.preview.requestRestart();
    data = run (2, 130);
    EXPECT_EQ (data[0][99], 100.0f);
    EXPECT_EQ (data[0][100], 0.0f);
    EXPECT_EQ (data[1][129], 0.0f);
    EXPECT_FALSE (p.preview.isPlaying());
    EXPECT_EQ (p.preview.fraction(), 0.0f);
    EXPECT_EQ (out.devicePos, 0.0);

    data = run (2, 8); // LISTEN off: silence, even over garbage
    EXPECT_EQ (data[0][0], 0.0f);
}

TEST_F (Direct, MonoDeviceGetsTheAverage)
{
    const auto data = run (1, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (data[0][(size_t) i], 501.0f + (float) i);
}

TEST_F (Direct, PositionLeftFarBeyondAShorterRenderStaysInsideIt)
{
    // A restart request still pending would send the position back to 0 and hide the value set
    // below.
    Inspector::clearRestart (p.preview);
    out.devicePos = 1234.0; // left there by a 2000-sample render, now 100 long
    p.preview.setLooping (true);
    EXPECT_EQ (run (2, 1)[0][0], 35.0f); // 1234 mod 100 = 34
    out.devicePos = 1234.0;
    p.preview.setLooping (false);
    // Without the loop a position past the end counts as the end: silence, and LISTEN goes off,
    // instead of a jump back into the region.
    EXPECT_EQ (run (2, 1)[0][0], 0.0f);
    EXPECT_FALSE (p.preview.isPlaying());
}

TEST_F (Direct, DeviceThatStopsByItselfEndsListenUnregisteringDoesNot)
{
    out.audioDeviceStopped();
    EXPECT_FALSE (p.preview.isPlaying());

    p.preview.setPlaying (true);
    // Detaching first marks the stop that follows as intended. This order lets a running callback
    // be replaced without ending LISTEN.
    out.detach();
    out.audioDeviceStopped();
    EXPECT_TRUE (p.preview.isPlaying());
}

TEST_F (Direct, SilentWhileTheLockIsHeld)
{
    const auto held = p.preview.hold();
    // The device buffer came in filled with 99, so a callback that cannot take the lock still has
    // to clear it.
    EXPECT_EQ (run (2, 16)[0][5], 0.0f);
}

TEST (PreviewRealTime, BothAudioRoutesAllocateNothing)
{
    BrovikPaxProcessor p;
    p.prepareToPlay (48000.0, 512);
    DirectOut out (p.preview);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> left (512), right (512);
    float* outs[2] = { left.data(), right.data() };

    for (const double rate : { 48000.0, 44100.0 })
    {
        fillPreview (p, 3000, rate);
        // Set directly rather than toggled, since a toggle could turn off a preview still playing
        // from the first rate.
        p.preview.setPlaying (true);
        block.clear();
        // Opened after the buffers exist and the region is filled, because both allocate. Eight
        // blocks of 512 make 4096 frames, more than the 3000-sample region lasts at either rate,
        // so reaching its end is counted too.
        const paxtest::AllocationScope scope;
        for (int i = 0; i < 8; ++i)
        {
            p.processBlock (block, midi);
            out.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 512, {});
        }
        EXPECT_EQ (scope.count(), 0) << rate;
    }
}

TEST (ListenWatchdogDecision, StartsTheDirectPathOnlyWhenTheHostStaysSilent)
{
    using A = ListenWatchdog::Action;
    struct Step
    {
        bool playing, direct;
        int counter;
        juce::uint32 now;
        A expected;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    // The counter wraps 128 ms after t0, so t0 + 151 is the small number 23. Elapsed time must
    // come from unsigned subtraction, which still gives 151; comparing the two times directly
    // would fail.
    const juce::uint32 t0 = 0xffffff80u; // the millisecond counter wraps during the wait
    const std::vector<Case> cases{
        { "silent host: after 151 ms, once",
          { { true, false, 7, t0, A::none },
            { true, false, 7, t0 + 150, A::none },
            { true, false, 7, t0 + 151, A::startDirect },
            { true, false, 7, t0 + 400, A::none } } },
        { "host called back: never",
          { { true, false, 7, t0, A::none },
            { true, false, 8, t0 + 100, A::none },
            { true, false, 8, t0 + 500, A::none } } },
        { "direct already open: nothing", { { true, true, 7, t0, A::none }, { true, true, 7, t0 + 500, A::none } } },
        { "end of LISTEN closes the direct path",
          { { false, true, 7, t0, A::stopDirect }, { false, false, 7, t0 + 40, A::none } } },
        { "a new press takes a new baseline",
          { { true, false, 7, t0, A::none },
            { true, false, 9, t0 + 100, A::none },
            { false, false, 9, t0 + 130, A::none },
            { true, false, 9, t0 + 160, A::none },
            { true, false, 9, t0 + 311, A::startDirect } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // decide keeps the baseline of the current press between calls, so each case needs its own
        // watchdog. In the last case the press at t0 + 160 starts a new wait, which ends at 160 +
        // 151 = 311.
        ListenWatchdog w;
        int i = 0;
        for (const auto& s : c.steps)
            EXPECT_EQ (w.decide (s.playing, s.direct, s.counter, s.now), s.expected) << "step " << i++;
    }
}

TEST (ListenWatchdogDecision, WithoutAnOutputDeviceListenTurnsOffWithTheWarning)
{
    BrovikPaxProcessor p;
    fillPreview (p, 100, 48000.0);
    pressListen (p);
    ListenWatchdog w;
    // The first tick after the press takes the baseline. No block is processed between the two
    // ticks, so the counter stands still and 151 ms later the direct path is tried.
    EXPECT_EQ (w.tick (p.preview, p.blockCounter.load(), 1000), ListenWatchdog::Result::idle);
    const auto result = w.tick (p.preview, p.blockCounter.load(), 1151);
    if (result == ListenWatchdog::Result::started)
    {
        // GTEST_SKIP returns from the test at once, so the device has to be closed before it.
        p.preview.stopDirectPreview();
        GTEST_SKIP() << "this machine has an output device";
    }
    EXPECT_EQ (result, ListenWatchdog::Result::failed);
    EXPECT_FALSE (p.preview.isPlaying());
    EXPECT_FALSE (p.preview.isDirect());
    EXPECT_FALSE (p.preview.hasDirectDevice());
    EXPECT_EQ (juce::String (ListenWatchdog::kNoDeviceWarning),
               "!No audio from the host while stopped: turn on Input Monitoring (I) on this track, or press play");
    // The failure turned LISTEN off, so the next tick has nothing to do and does not try the
    // device again.
    EXPECT_EQ (w.tick (p.preview, p.blockCounter.load(), 1200), ListenWatchdog::Result::idle);
}

// Needs an output device: the test command gives it a JACK server on the dummy driver (see
// tests/CMakeLists.txt). Run by hand without one, it skips; with a server named, it must play.
TEST (DirectDevice, PlaysReplacesAndStopsOnARealDevice)
{
    using paxtest::eventually;
    BrovikPaxProcessor p;
    fillPreview (p, 4800, 48000.0);
    pressListen (p);
    ListenWatchdog w;
    w.tick (p.preview, p.blockCounter.load(), 0);
    const auto result = w.tick (p.preview, p.blockCounter.load(), 151);
    const char* server = std::getenv ("JACK_DEFAULT_SERVER");
    if (result == ListenWatchdog::Result::failed && server == nullptr)
        GTEST_SKIP() << "no output device on this machine";
    // A failure without a named server was skipped above, so the name in this message is not null.
    ASSERT_NE (result, ListenWatchdog::Result::failed) << "no device opened on the JACK server " << server;
    ASSERT_EQ (result, ListenWatchdog::Result::started);
    EXPECT_TRUE (p.preview.isDirect());
    // The device thread publishes the fraction in its own time, so the test polls for it.
    EXPECT_TRUE (eventually ([&] { return p.preview.fraction() > 0.0f; }));

    // A second start replaces the callback while the device runs; LISTEN stays on.
    ASSERT_TRUE (p.preview.startDirectPreview());
    // Cleared after the second start, so a value above 0 shows that the device is still being fed
    // after the replacement.
    Inspector::setFraction (p.preview, 0.0f);
    EXPECT_TRUE (eventually ([&] { return p.preview.fraction() > 0.0f; }));
    EXPECT_TRUE (p.preview.isPlaying());

    // With LOOP off the device thread ends LISTEN at the region's end; the next tick closes it.
    p.preview.setLooping (false);
    EXPECT_TRUE (eventually ([&] { return !p.preview.isPlaying(); }));
    // The device thread turns LISTEN off but leaves the device open; the tick that sees LISTEN off
    // with the direct path still open closes it.
    EXPECT_EQ (w.tick (p.preview, p.blockCounter.load(), 400), ListenWatchdog::Result::stopped);
    EXPECT_FALSE (p.preview.isDirect());
    EXPECT_FALSE (p.preview.hasDirectDevice());
}

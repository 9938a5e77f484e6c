// Both audio callbacks, the host's processBlock and the direct device's, stay real-time safe
// while everything else of a session happens around them: the worker re-renders the clip,
// the editor's 30 Hz timer polls, LISTEN plays, captures are handed over, the state is saved
// and restored and parameters move. Counted per callback: allocations (operator new and malloc) and
// blocking calls (mutexes, waits, sleeps and yields) and wake-ups of other threads (condition
// signals); the try-enter of previewLock is atomic.
#include "AllocationCounter.h"
#include "CaptureRig.h"
#include "LockCounter.h"
#include "pax/OutputCeiling.h"

#include "clip/DirectOut.h"
#include "editor/Editor.h"

#include <atomic>
#include <condition_variable>
#include <thread>

namespace
{
using paxtest::AllocationScope;
using paxtest::LockScope;

struct CallbackCounts
{
    int64_t calls = 0, allocations = 0, locks = 0, waits = 0, notifies = 0;

    template <typename Fn>
    void measure (Fn&& callback)
    {
        const AllocationScope allocationScope;
        const LockScope lockScope;
        callback();
        allocations += allocationScope.count();
        const auto counts = lockScope.count();
        locks += counts.locks;
        waits += counts.waits;
        notifies += counts.notifies;
        ++calls;
    }
};

std::ostream& operator<< (std::ostream& out, const CallbackCounts& c)
{
    return out << c.calls << " calls: " << c.allocations << " allocations, " << c.locks << " locks, " << c.waits
               << " waits, " << c.notifies << " notifications";
}

TEST (RealTime, BothAudioCallbacksNeitherAllocateNorBlockWhileTheSessionRunsAround)
{
    std::atomic<int64_t> chunks{ 0 }; // outlives the processor, whose worker counts into it
    paxtest::CaptureRig rig (true, 256);
    auto& p = *rig.processor;
    p.worker.onRenderChunk = [&] (const pax::Params&, int64_t) { ++chunks; };
    rig.loadClip (3 * 48000, {}, 0, 3 * 48000);
    ASSERT_TRUE (rig.waitForView (1));

    brovik::BrovikPaxEditor editor (p); // its timer runs on this (the message) thread
    int ticks = 0;
    editor.clock = [&ticks]
    {
        ++ticks;
        return juce::Time::getMillisecondCounter();
    };
    p.preview.setPlaying (true);

    // The session runs until all it checks has happened around the callbacks (renders, takes,
    // timer ticks, autosaves, device callbacks), however fast or loaded the machine is, and for
    // at least a minimum of blocks (fewer in the sanitizer builds, which run many times slower).
    // The time limit only ends a session that could never get there.
    const int minimumBlocks = paxtest::lockCountingAvailable() ? 12000 : 4000;
    paxtest::WaitLimit limit (std::chrono::minutes (5));
    std::atomic<bool> audioDone{ false }, enoughSeen{ false };
    std::atomic<int> accepted{ 0 };
    std::atomic<int64_t> deviceCalls{ 0 };
    CallbackCounts host, device;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.ensureSize (1024);
            int64_t t = 0;
            for (int b = 0; b < minimumBlocks || !enoughSeen.load(); ++b)
            {
                // Takes of about two seconds, armed and ended by the host's transport.
                const int phase = b % 500;
                if (phase == 0)
                    rig.pressCapture();
                rig.head.playing = phase < 400;
                for (int i = 0; i < 256; ++i, ++t)
                {
                    buffer.setSample (0, i, paxtest::voice (t));
                    buffer.setSample (1, i, paxtest::voice (t));
                }
                midi.clear();
                if (b % 7 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8) 100), b % 256);
                if (b % 7 == 3)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 48 + (b - 3) % 24), 0);
                using Capture = brovik::CaptureRecorder::State;
                const auto before = p.recorder.state();
                host.measure ([&] { p.processBlock (buffer, midi); });
                if (before == Capture::capturing && p.recorder.state() == Capture::idle)
                    ++accepted;
                rig.head.advance (256, 48000.0);
            }
            audioDone = true;
        });
    std::thread deviceThread (
        [&]
        {
            brovik::DirectOut out (p.preview);
            out.deviceRate = 44100.0;
            std::vector<float> left (441), right (441);
            float* outs[2] = { left.data(), right.data() };
            while (!audioDone.load())
            {
                device.measure ([&] { out.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, 441, {}); });
                ++deviceCalls;
                std::this_thread::yield();
            }
        });

    // Some hosts autosave from a thread of their own.
    std::atomic<int> autosaves{ 0 };
    std::thread autosave (
        [&]
        {
            while (!audioDone.load())
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                autosaves += state.getSize() > 0 ? 1 : 0;
                std::this_thread::sleep_for (std::chrono::milliseconds (30));
            }
        });

    // The message thread: knobs turned (each one a new render), the selection dragged, the state
    // saved as a host autosave does and restored, and the editor's timer dispatched.
    juce::Random random (11);
    const int firstGeneration = p.worker.generation();
    const int64_t firstChunk = chunks.load();
    int saves = 0, restores = 0;
    for (int round = 0; !audioDone.load(); ++round)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        if (ticks > 10 && chunks.load() - firstChunk > 100 && autosaves.load() > 3 && accepted.load() >= 5
            && deviceCalls.load() > 100)
            enoughSeen = true;
        else if (limit.reached())
            enoughSeen = true;
        if (round % 5 != 0)
            continue;
        rig.setParameter (pids::pitch, (float) (random.nextInt (25) - 12));
        rig.setParameter (pids::formant, (float) (random.nextInt (121) - 60) * 0.1f);
        if (random.nextInt (4) == 0)
        {
            const int64_t n = [&]
            {
                const auto clip = p.worker.clip();
                return (int64_t) clip.audio.getNumSamples();
            }();
            const int64_t a = random.nextInt ((int) std::max<int64_t> (n / 2, 1));
            p.worker.setSelection (a, a + n / 4);
        }
        if (random.nextInt (10) == 0)
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            saves += state.getSize() > 0 ? 1 : 0;
            // A host reloading the session (or undoing) while its audio keeps running.
            if (random.nextInt (2) == 0)
            {
                p.setStateInformation (state.getData(), (int) state.getSize());
                ++restores;
            }
        }
    }
    audio.join();
    deviceThread.join();
    autosave.join();

    const int64_t rendered = chunks.load() - firstChunk;
    std::cout << "host: " << host << "\ndevice: " << device << "\nmeanwhile: " << rendered << " chunks rendered, "
              << p.worker.generation() - firstGeneration << " views published, " << accepted.load()
              << " takes accepted, " << saves << " states saved, " << restores << " restored, " << autosaves.load()
              << " autosaved, " << ticks << " editor ticks\n";
    ASSERT_TRUE (limit.notReached ("the session had happened around the callbacks"));
    // The session really happened around the callbacks.
    EXPECT_GT (rendered, 100);
    EXPECT_GE (accepted.load(), 5);
    EXPECT_GT (device.calls, 100);
    EXPECT_GT (ticks, 10);
    EXPECT_GT (autosaves.load(), 3);

    EXPECT_EQ (host.allocations, 0);
    EXPECT_EQ (device.allocations, 0);
    // The sanitizer builds count allocations only (they intercept the blocking calls themselves).
    if (paxtest::lockCountingAvailable())
    {
        EXPECT_EQ (host.locks, 0);
        EXPECT_EQ (host.waits, 0);
        EXPECT_EQ (host.notifies, 0);
        EXPECT_EQ (device.locks, 0);
        EXPECT_EQ (device.waits, 0);
        EXPECT_EQ (device.notifies, 0);
    }
}

TEST (RealTime, TheCountersSeeWhatTheyMustSee)
{
    if (!paxtest::lockCountingAvailable())
        GTEST_SKIP() << "blocking calls are not counted in sanitizer builds";
    CallbackCounts counts;
    juce::CriticalSection section;
    juce::SpinLock spin;
    std::condition_variable wake;
    counts.measure (
        [&]
        {
            const juce::ScopedLock lock (section);
            juce::HeapBlock<float> block (64);
            const_cast<volatile float&> (block[3]) = 1.0f; // kept: an unused allocation may be elided
            const juce::SpinLock::ScopedTryLockType tried (spin);
            wake.notify_one();
        });
    EXPECT_EQ (counts.locks, 1);
    EXPECT_EQ (counts.allocations, 1); // HeapBlock allocates with malloc
    EXPECT_EQ (counts.waits, 0);
    EXPECT_EQ (counts.notifies, 1);
}

// Host automation calls parameterChanged on the audio thread: it flags the clip as stale and
// wakes nobody; the worker's own timed wait finds the flag and renders with the new value.
TEST (RealTime, AutomationOnTheAudioThreadOnlyFlagsARenderThatTheWorkerFinds)
{
    paxtest::CaptureRig rig;
    auto& p = *rig.processor;
    std::atomic<float> renderedPitch{ 0.0f };
    p.worker.onRenderChunk = [&] (const pax::Params& params, int64_t) { renderedPitch = params.pitch; };
    rig.loadClip (48000, {}, 0, 48000);
    ASSERT_TRUE (rig.waitForView (1));

    paxtest::LockCounts counts;
    std::thread audio (
        [&]
        {
            auto* pitch = p.apvts.getParameter (pids::pitch);
            const float value = pitch->convertTo0to1 (7.0f);
            const paxtest::LockScope scope;
            pitch->setValueNotifyingHost (value);
            counts = scope.count();
        });
    audio.join();
    if (paxtest::lockCountingAvailable())
        EXPECT_EQ (counts.notifies, 0);
    ASSERT_TRUE (rig.waitForView (2));
    EXPECT_EQ (renderedPitch.load(), 7.0f);
}
} // namespace

namespace
{
// Hosts that announce one block size and deliver another (an offline bounce, a resized device
// buffer): the processor itself takes any length, allocation-free, at every common rate.
TEST (RealTime, BlocksLargerThanPreparedAtEveryRateStayCleanAndAllocationFree)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        brovik::BrovikPaxProcessor p;
        p.apvts.getParameter (pids::pitch)->setValueNotifyingHost (0.8f);
        p.apvts.getParameter (pids::dbl)->setValueNotifyingHost (1.0f);
        p.prepareToPlay (rate, 64);
        juce::Random random (12);
        juce::MidiBuffer midi;
        int64_t allocations = 0, bad = 0;
        for (const int n : { 64, 1000, 4096, 4097, 8192, 3 * 4096 + 5, 65536 })
        {
            juce::AudioBuffer<float> buffer (2, n);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));
            const paxtest::AllocationScope scope;
            p.processBlock (buffer, midi);
            allocations += scope.count();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    bad += std::isfinite (buffer.getSample (c, i))
                                   && std::abs (buffer.getSample (c, i)) <= pax::kOutputCeiling + 1.0e-5f
                               ? 0
                               : 1;
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (bad, 0);
    }
}
} // namespace

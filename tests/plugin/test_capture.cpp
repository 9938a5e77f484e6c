// The capture recorder through the real processor: what ends a capture, what it holds, and
// that the audio thread allocates nothing while recording.

#include "AllocationCounter.h"
#include "CaptureRig.h"

#include "clip/Export.h"

#include <limits>

using paxtest::CaptureRig;
using Capture = CaptureRig::Capture;
using Recorder = CaptureRig::Recorder;

namespace
{
// One row of a table that drives the real recorder through the rig. The test arms the key, runs
// the script block by block, then compares the recorder's state and the stamp of its last take
// with the row. A take passes from armed to capturing, then either to idle with a clip rendered by
// the worker, or back to armed when it is rejected.
struct CaptureCase
{
    const char* name;
    std::function<void (CaptureRig&)> script; // runs after the key has armed the capture
    bool accepted;
    // A rejected take still reports its length here, such as 9600 for the fifth of a second.
    int32_t samples; // length of the finished capture, -1 when none finished
    bool hasPpq;
};

const std::vector<CaptureCase>& captureCases()
{
    // The rig runs 480-sample blocks at 48 kHz, so play (2.0) is 200 blocks or 96000 samples. The
    // silent block that stopHost sends already reports a stopped transport and adds nothing to the
    // length.
    static const std::vector<CaptureCase> cases{
        { "two seconds then the host stops",
          [] (CaptureRig& r)
          {
              r.play (2.0);
              r.stopHost();
          },
          true, 96000, true },
        { "a fifth of a second is too short",
          [] (CaptureRig& r)
          {
              r.play (0.2);
              r.stopHost();
          },
          false, 9600, true },
        { "silence is rejected",
          [] (CaptureRig& r)
          {
              r.play (2.0, paxtest::silence);
              r.stopHost();
          },
          false, 96000, true },
        { "a loop jump ends the take before the jump",
          [] (CaptureRig& r)
          {
              r.play (1.5);
              // At 120 bpm the position has moved from 8.0 to 11.0 beats in 1.5 s, so the next
              // block reports 0.0 where 11.0 would follow. The take keeps its 72000 samples, and
              // the second played afterwards is not part of it.
              r.head.ppq = 0.0;
              r.play (1.0);
          },
          true, 72000, true },
        { "without a musical position only the host stop ends it",
          [] (CaptureRig& r)
          {
              // This runs before the first block, so the take starts without a position and its
              // stamp has hasPpq false and ppq 0.0.
              r.head.ppq.reset();
              r.play (1.0);
              r.head.bpm = 90.0; // no position to compare, so no jump
              r.play (1.0);
              r.stopHost();
          },
          true, 96000, false },
        { "the key ends it and the block that saw it is left out",
          [] (CaptureRig& r)
          {
              r.play (1.0);
              r.pressCapture();
              r.play (1.0);
          },
          true, 48000, true },
    };
    return cases;
}
} // namespace

TEST (CaptureRecorder, EndsTakesAndHandsThemOverAsTheTableSays)
{
    for (const auto& c : captureCases())
    {
        SCOPED_TRACE (c.name);
        CaptureRig rig;
        // Both start positions differ from zero, so a stamp that was never filled in, or was taken
        // at the end of the take, would not match. The loop jump row shows this best: the host is
        // near 2 beats when it ends, yet the stamp must still say 8.0.
        rig.head.ppq = 8.0;
        rig.head.timeInSamples = 384000;
        rig.pressCapture();
        c.script (rig);

        auto& p = *rig.processor;
        // Rejection leaves the key armed, so the user can try again without pressing it; only an
        // accepted take returns to idle.
        EXPECT_EQ (rig.captureState(), c.accepted ? Capture::idle : Capture::armed);
        const auto& info = rig.lastCapture();
        EXPECT_EQ (info.numSamples, c.samples);
        EXPECT_EQ (info.hasPpq, c.hasPpq);
        EXPECT_DOUBLE_EQ (info.ppq, c.hasPpq ? 8.0 : 0.0);
        EXPECT_EQ (info.timeInSamples, 384000);
        EXPECT_DOUBLE_EQ (info.sampleRate, 48000.0);

        if (c.accepted)
        {
            // The handover to the worker is asynchronous, so the view and the freed recorder can
            // be checked only after the first render has arrived.
            ASSERT_TRUE (rig.waitForView (1));
            EXPECT_EQ (rig.view()->numSamples, c.samples);
            EXPECT_FALSE (p.recorder.hasFinished());
        }
        else
        {
            EXPECT_FALSE (p.recorder.hasFinished());
            EXPECT_EQ (p.worker.generation(), 0);
        }
    }
}

TEST (CaptureRecorder, FortySecondsStopAtThirtyInTheBlockThatNoLongerFits)
{
    CaptureRig rig (true, 512);
    auto& p = *rig.processor;
    rig.pressCapture();
    // 2812 blocks of 512 fill 1,439,744 samples; the 2813th has room for only 256 of its own.
    for (int b = 0; b < 2812; ++b)
        rig.processBlock();
    EXPECT_EQ (rig.captureState(), Capture::capturing);

    // With 256 samples of room left, offset 100 is inside the take and offset 300 is beyond its
    // end.
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 100);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 62, 0.8f), 300);
    rig.processBlock();
    EXPECT_EQ (rig.captureState(), Capture::idle);
    const auto& info = rig.lastCapture();
    EXPECT_EQ (info.numSamples, 1440000);
    ASSERT_EQ (info.midiCount, 1) << "a note past the last written sample is dropped";
    const auto& note = Recorder::lastNotes (p.recorder)[0];
    EXPECT_EQ (note.offset, 1439744 + 100);
    EXPECT_EQ (note.note, 60);

    // Another 938 blocks bring the total to about forty seconds. The host never stops, so only the
    // idle state keeps a second take from starting.
    rig.play (10.0);
    EXPECT_EQ (rig.captureState(), Capture::idle) << "nothing more is recorded once the take is handed over";
}

TEST (CaptureRecorder, NotesLandAtTheirOffsetsFromTheFirstCapturedSample)
{
    CaptureRig rig;
    auto& p = *rig.processor;
    // These 50 blocks move the voice on to sample 24000, which makes it possible to tell the start
    // of the take from the start of playback.
    rig.play (0.5); // host already playing; the take starts when armed
    rig.pressCapture();
    rig.processBlock(); // block 0 of the take
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), 17);
    rig.midi.addEvent (juce::MidiMessage::noteOn (1, 67, 0.0f), 18); // velocity 0: a note-off
    rig.processBlock();
    rig.play (0.5);
    // 479 is the last sample of a block, the highest offset a note can have here.
    rig.midi.addEvent (juce::MidiMessage::noteOff (1, 64), 479);
    rig.processBlock();
    rig.stopHost();

    ASSERT_EQ (rig.captureState(), Capture::idle);
    const auto& info = rig.lastCapture();
    const auto& notes = Recorder::lastNotes (p.recorder);
    ASSERT_EQ (info.midiCount, 3);
    // Start of the block with the note-off: one empty block, one with two notes and 50 played ones
    // come before it, so 52 * 480 = 24960. The note-off lands at 25439 and the clip is 25440
    // samples long.
    const int last = 480 * (2 + 50);
    const std::vector<std::tuple<int, int, bool>> expected{ { 480 + 17, 64, true },
                                                            { 480 + 18, 67, false },
                                                            { last + 479, 64, false } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (notes[i].offset, std::get<0> (expected[i]));
        EXPECT_EQ (notes[i].note, std::get<1> (expected[i]));
        EXPECT_EQ (notes[i].on, std::get<2> (expected[i]));
    }

    ASSERT_TRUE (rig.waitForView (1));
    const auto clip = p.worker.clip();
    ASSERT_EQ (clip.midi.size(), 3u);
    EXPECT_EQ (clip.midi[2].offset, last + 479);
    EXPECT_EQ (clip.audio.getNumSamples(), last + 480);
    // The clip is the dry input from the first captured block on.
    EXPECT_FLOAT_EQ (clip.audio.getSample (0, 1000), paxtest::voice (24000 + 1000));
}

TEST (CaptureRecorder, MonoInputFillsBothChannels)
{
    CaptureRig rig;
    auto& p = *rig.processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (p.setBusesLayout (layout));
    // The rig prepared the processor in its constructor with the default layout, so it has to be
    // prepared again for the mono input before any block runs.
    p.prepareToPlay (48000.0, 480);

    rig.pressCapture();
    for (int b = 0; b < 100; ++b)
        rig.processBlock (paxtest::voice, [] (int64_t) { return 0.9f; }); // junk on the missing input
    rig.stopHost();

    ASSERT_EQ (rig.captureState(), Capture::idle);
    const auto& slot = Recorder::lastAudio (p.recorder);
    // A step of 997 shares no factor with the block size of 480, so the samples checked fall at
    // different places within their blocks.
    for (int i = 0; i < 48000; i += 997)
    {
        EXPECT_FLOAT_EQ (slot.getSample (0, i), paxtest::voice (i));
        EXPECT_FLOAT_EQ (slot.getSample (1, i), paxtest::voice (i));
    }
}

TEST (CaptureRecorder, ArmingBeforePrepareRecordsNothingUntilPrepared)
{
    CaptureRig rig (false);
    auto& p = *rig.processor;
    rig.pressCapture();
    rig.play (1.0);
    rig.stopHost();
    EXPECT_EQ (rig.captureState(), Capture::armed);
    EXPECT_EQ (Recorder::capturedSamples (p.recorder), 0);

    p.prepareToPlay (48000.0, 480);
    // stopHost left the play head stopped. The key is not pressed again: the press made before
    // prepareToPlay is still waiting.
    rig.head.playing = true;
    rig.play (1.0);
    rig.stopHost();
    EXPECT_EQ (rig.captureState(), Capture::idle);
    EXPECT_EQ (rig.lastCapture().numSamples, 48000);
}

TEST (CaptureRecorder, PrepareWhileCapturingDropsThePartialTake)
{
    CaptureRig rig;
    auto& p = *rig.processor;
    rig.pressCapture();
    rig.play (1.0);
    ASSERT_EQ (rig.captureState(), Capture::capturing);
    p.prepareToPlay (44100.0, 480);
    // The state falls back to armed rather than idle, so the next playing block can start a fresh
    // take at the new rate.
    EXPECT_EQ (rig.captureState(), Capture::armed);
    EXPECT_TRUE (Recorder::slotsFree (p.recorder));
}

TEST (CaptureRecorder, SlotsHeldByTheWorkerAreNeitherWrittenNorResized)
{
    CaptureRig rig;
    auto& p = *rig.processor;
    // As if the worker still had one take waiting and were copying another.
    Recorder::setSlot (p.recorder, 0, Recorder::ready);
    Recorder::setSlot (p.recorder, 1, Recorder::copying);
    // A marker that recording would overwrite: the first sample of the voice is 0.0, not 0.25.
    Recorder::buffer (p.recorder, 0).setSample (0, 0, 0.25f);

    rig.pressCapture();
    rig.play (1.0);
    EXPECT_EQ (rig.captureState(), Capture::armed) << "no slot to write: the key stays armed";
    EXPECT_EQ (Recorder::buffer (p.recorder, 0).getSample (0, 0), 0.25f);
    p.prepareToPlay (96000.0, 480);
    // 1440000 samples are thirty seconds at 48 kHz. At 96 kHz a resized slot would need 2880000,
    // so the old size shows that prepareToPlay left the held slots alone.
    EXPECT_EQ (Recorder::buffer (p.recorder, 0).getNumSamples(), 1440000);
    EXPECT_EQ (Recorder::buffer (p.recorder, 1).getNumSamples(), 1440000);

    // With the slots free again, the key pressed earlier starts the take without another press.
    Recorder::setSlot (p.recorder, 0, Recorder::free);
    Recorder::setSlot (p.recorder, 1, Recorder::free);
    p.prepareToPlay (48000.0, 480);
    rig.play (0.5);
    EXPECT_EQ (rig.captureState(), Capture::capturing);

    // The key cancelling in the instant the take started: the slot goes back unused.
    Recorder::setState (p.recorder, Capture::idle);
    rig.processBlock();
    EXPECT_TRUE (Recorder::slotsFree (p.recorder));
}

TEST (CaptureRecorder, TwoTakesInARowLeaveTheNewerAsClipAndBothSlotsFree)
{
    CaptureRig rig;
    auto& p = *rig.processor;
    rig.pressCapture();
    rig.play (1.0);
    rig.stopHost();
    rig.head.playing = true;
    rig.pressCapture();
    rig.play (1.5);
    rig.stopHost();

    // The lengths tell the takes apart, 48000 samples for the first and 72000 for the second.
    // Polling is needed because the worker may still be busy with the older one.
    ASSERT_TRUE (paxtest::eventually (
        [&]
        {
            const auto clip = p.worker.clip();
            return clip.audio.getNumSamples() == 72000;
        }));
    ASSERT_TRUE (paxtest::eventually ([&] { return !p.recorder.hasFinished() && Recorder::slotsFree (p.recorder); }));
}

TEST (CaptureRecorder, StandaloneStartsWithoutTransportAndStopsOnTheKey)
{
    // JUCE reads this type while a processor is being constructed, so it must be set before the
    // rig exists and reset right after, or later processors would count as standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    CaptureRig rig;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& p = *rig.processor;
    p.setPlayHead (nullptr);

    rig.pressCapture();
    rig.play (1.0);
    EXPECT_EQ (rig.captureState(), Capture::capturing);
    rig.pressCapture();
    rig.processBlock();
    EXPECT_EQ (rig.captureState(), Capture::idle);
    // The block that sees the second press is left out, which leaves exactly the 100 blocks played
    // before it.
    EXPECT_EQ (rig.lastCapture().numSamples, 48000);
    EXPECT_FALSE (rig.lastCapture().hasPpq);
    EXPECT_EQ (rig.lastCapture().timeInSamples, -1);
}

TEST (CaptureRecorder, RecordingAllocatesNothingOnTheAudioThread)
{
    CaptureRig rig;
    rig.pressCapture();
    rig.midi.ensureSize (1024); // the host's MIDI buffer is not the plug-in's allocation
    // Counting starts only after the rig is built and the MIDI buffer has its storage, which
    // clearing between blocks keeps. The scope also covers stopHost, so ending the take and
    // handing it over must not allocate either.
    const paxtest::AllocationScope scope;
    for (int b = 0; b < 200; ++b)
    {
        if (b % 10 == 0)
            rig.midi.addEvent (juce::MidiMessage::noteOn (1, 60 + b % 12, 0.7f), b % 480);
        rig.processBlock();
    }
    rig.stopHost();
    EXPECT_EQ (rig.captureState(), Capture::idle);
    EXPECT_EQ (scope.count(), 0);
}

// A host sample position outside 0 … 2^53 is no position: near INT64_MAX the saved window's
// start and the export's time reference overflowed (undefined behaviour, garbage in the file).
TEST (CaptureRecorder, HostSamplePositionsOutsideASaneRangeCountAsNone)
{
    constexpr int64_t max = std::numeric_limits<int64_t>::max();
    const std::pair<int64_t, int64_t> cases[] = {
        // the host's position, what the clip keeps
        { max - 1000, -1 },
        { max, -1 },
        { ((int64_t) 1 << 53) + 1, -1 },
        { std::numeric_limits<int64_t>::min(), -1 },
        { -48000, -1 },
        { (int64_t) 1 << 53, (int64_t) 1 << 53 },
        { 480000, 480000 },
    };
    for (const auto& [position, kept] : cases)
    {
        SCOPED_TRACE (position);
        CaptureRig rig;
        auto& p = *rig.processor;
        rig.pressCapture();
        // The host reports the same position with every block.
        for (int b = 0; b < 200; ++b)
        {
            // The rig moves the play head on after each block, so the position has to be put back
            // before the next one.
            rig.head.timeInSamples = position;
            rig.processBlock();
        }
        rig.stopHost();
        ASSERT_TRUE (rig.waitForView (1));
        // The window starts half a second into the clip, the region one second.
        p.worker.setSelection (48000, 72000);
        // Changing the selection triggers a second render. Without this wait the view could still
        // be the first one, with the old region.
        ASSERT_TRUE (rig.waitForView (2));

        const auto view = rig.view();
        EXPECT_EQ (view->timeInSamples, kept);
        // The reference is the host position plus the region's start: 480000 + 48000 = 528000.
        // Without a position it is 0.
        EXPECT_EQ (brovik::render::metadata (*view, juce::Time::getCurrentTime())["bwav time reference"],
                   juce::String (kept < 0 ? 0 : kept + 48000));
        juce::MemoryBlock state;
        p.getStateInformation (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        // The saved position belongs to the window, which starts 24000 samples into the clip:
        // 480000 + 24000 = 504000. Here a missing position stays -1 and gets no offset added.
        EXPECT_EQ (xml->getChildByName ("CAPTURE")->getStringAttribute ("tis"),
                   juce::String (kept < 0 ? -1 : kept + 24000));
    }
}

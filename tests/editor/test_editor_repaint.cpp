// The status tick repaints only what changed: an idle tick asks for nothing, and a picture
// kept across ticks, into which only the invalidated areas are painted again (as a window's
// screen is), always equals a fresh paint of the whole window.
#include "DirtyRecorder.h"
#include "EditorFixture.h"

namespace
{
using paxtest::DirtyRecorder;
using Capture = brovik::CaptureRecorder::State;
using Recorder = brovik::CaptureRecorder::Inspector;

// Keeps `screen` the way a window keeps its pixels: the recorder collects the areas the editor
// invalidates, step() paints just those into the picture, and screenIsCurrent() compares the
// result with a full paint. A change the editor shows but forgets to invalidate therefore stays
// visible as a stale pixel.
struct IncrementalPaint : paxtest::EditorFixture
{
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->setVisible (true); // invalidations only travel through visible components
        recorder = new DirtyRecorder (*editor);
        // The editor takes ownership of the recorder here, so the raw pointer is valid only until
        // another cached image is set.
        editor->setCachedComponentImage (recorder);
        tick();
        screen = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // Clearing after the snapshot keeps the invalidations of opening and showing the window
        // out of the first step().
        recorder->dirty.clear();
    }
    void TearDown() override
    {
        // This deletes the recorder while the editor it refers to still exists, so it has to come
        // before the base class's TearDown.
        editor->setCachedComponentImage (nullptr);
        EditorFixture::TearDown();
    }

    // One tick, then what it invalidated painted into the kept picture; returns the dirty area.
    juce::RectangleList<int> step (juce::uint32 ms = 33)
    {
        tick (ms);
        // Copied before the list is emptied, so that each step() reports only what was invalidated
        // since the previous one.
        const auto region = recorder->dirty;
        recorder->dirty.clear();
        if (!region.isEmpty())
        {
            juce::Graphics g (screen);
            // Pixels outside the region keep what earlier steps painted. Without the clip the
            // whole window would be redrawn and a missing repaint could not be noticed.
            g.reduceClipRegion (region);
            editor->paintEntireComponent (g, true);
        }
        return region;
    }

    ::testing::AssertionResult screenIsCurrent (const char* what)
    {
        const auto fresh = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // The comparison is exact, with no tolerance, and stops at the first difference in reading
        // order.
        for (int y = 0; y < fresh.getHeight(); ++y)
            for (int x = 0; x < fresh.getWidth(); ++x)
                if (fresh.getPixelAt (x, y) != screen.getPixelAt (x, y))
                    return ::testing::AssertionFailure() << what << ": stale pixel at " << x << ", " << y;
        return ::testing::AssertionSuccess();
    }

    // The sum equals the covered pixels as long as the rectangles in the list do not overlap.
    static int64_t areaOf (const juce::RectangleList<int>& region)
    {
        int64_t a = 0;
        for (const auto& r : region)
            a += (int64_t) r.getWidth() * r.getHeight();
        return a;
    }

    DirtyRecorder* recorder = nullptr;
    juce::Image screen;
};

TEST_F (IncrementalPaint, AnIdleTickAsksForNothing)
{
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE (step().isEmpty()) << i;

    // A steady voice: once the readout has settled, nothing moves.
    processor.pitchValid = true;
    processor.detectedNote = 57.2f;
    processor.targetNote = 57.0f;
    // Sixty steps of 33 ms give the readout about two seconds to settle, since any movement left
    // over would fail the check that follows.
    for (int i = 0; i < 60; ++i)
        step();
    EXPECT_TRUE (step().isEmpty());

    // The voice wavers by less than a cent: only the meter's marker strips are drawn again.
    processor.detectedNote = 57.203f;
    processor.targetNote = 57.002f;
    const auto meter = step();
    EXPECT_FALSE (meter.isEmpty());
    // The note display covers 232 x 134 = 31088 pixels, so repainting all of it, or even a few of
    // its rows, would exceed this limit.
    EXPECT_LT (areaOf (meter), 400);
    EXPECT_TRUE (editor->noteDisplay.getBounds().contains (meter.getBounds()));
    EXPECT_TRUE (screenIsCurrent ("meter"));
}

TEST_F (IncrementalPaint, AfterEveryChangeTheKeptPictureEqualsAFreshPaint)
{
    // `what` names the change in a failure message, and `ms` is the time the tick after apply() is
    // given.
    struct Change
    {
        const char* what;
        std::function<void()> apply;
        juce::uint32 ms = 33;
    };
    // The order matters, because each change starts from the state the ones before it left.
    // "message expires", for example, does nothing itself: its 3100 ms step outlasts the 3000 ms
    // given to the message just before it.
    const Change changes[] = {
        { "voice starts",
          [&]
          {
              processor.pitchValid = true;
              processor.detectedNote = 57.2f;
              processor.targetNote = 57.0f;
          } },
        { "voice wavers", [&] { processor.detectedNote = 57.26f; } },
        { "meter end", [&] { processor.detectedNote = 57.49f; } },
        { "new note",
          [&]
          {
              processor.detectedNote = 60.3f;
              processor.targetNote = 60.0f;
          } },
        { "voice stops", [&] { processor.pitchValid = false; }, 500 },
        { "pitch automated", [&] { setParam (pids::pitch, 5.0f); } },
        { "QUANTIZE", [&] { setParam (pids::mode, 1.0f); } },
        { "key automated", [&] { setParam (pids::key, 9.0f); } },
        { "scale automated", [&] { setParam (pids::scale, 4.0f); } },
        { "LINK on", [&] { setParam (pids::link, 1.0f); } },
        { "DOUBLE on", [&] { setParam (pids::dbl, 1.0f); } },
        { "host prepares at 96 kHz", [&] { processor.prepareToPlay (96000.0, 512); } },
        { "message", [&] { editor->setMessage ("Preset saved: x", 3000); } },
        { "message expires", [] {}, 3100 },
        { "clip arrives", [&] { publishClip(); } },
        { "rendering", [&] { brovik::RenderWorker::Inspector::setRendering (processor.worker, true); } },
        { "rendered", [&] { brovik::RenderWorker::Inspector::setRendering (processor.worker, false); } },
        { "LISTEN",
          [&]
          {
              processor.preview.setPlaying (true);
              brovik::Preview::Inspector::setFraction (processor.preview, 0.1f);
              // No audio thread runs in this test, so the block counter is advanced by hand to
              // stand for a host that is processing.
              ++processor.blockCounter;
          } },
        { "playhead moves",
          [&]
          {
              brovik::Preview::Inspector::setFraction (processor.preview, 0.37f);
              ++processor.blockCounter;
          } },
        { "LISTEN stops", [&] { processor.preview.setPlaying (false); } },
        { "armed", [&] { setCapture (Capture::armed); } },
        { "capturing", [&] { setCapture (Capture::capturing); } },
        { "seconds count", [&] { Recorder::setCapturedSeconds (processor.recorder, 1.3); }, 450 },
        { "capture ends", [&] { setCapture (Capture::idle); } },
        { "preset loaded", [&] { processor.presets.load (4); } },
        { "ROBOT", [&] { setParam (pids::mode, 2.0f); } },
        { "MIDI waiting", [&] { setParam (pids::mode, 3.0f); } },
        { "MIDI note held", [&] { processor.heldMidiNote = 62; } },
        { "latency back at 48 kHz", [&] { processor.prepareToPlay (48000.0, 512); } },
    };
    for (const auto& c : changes)
    {
        // What apply() invalidates directly counts too, because the recorder's list is emptied
        // only inside step(). A missed area stays stale until something repaints it, so one
        // omission can also be reported under later changes; look at the first failure.
        c.apply();
        step (c.ms);
        EXPECT_TRUE (screenIsCurrent (c.what));
    }
}
} // namespace

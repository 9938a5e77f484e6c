// Renders the window in every mode, with and without a clip and with a warning, into
// build/pictures (looked at by eye), and checks that each picture has content.
#include "EditorFixture.h"
#include "Eventually.h"
#include "SungVoices.h"
#include "editor/Menus.h"

namespace
{
struct EditorPictures : paxtest::EditorFixture
{
    void render (const juce::String& name)
    {
        tick();
        const auto image = picture (name);
        ASSERT_EQ (image.getWidth(), 640);
        ASSERT_EQ (image.getHeight(), 716);
        // The status line carries text: some pixel in its strip differs from the face.
        const juce::Image::BitmapData bits (image, juce::Image::BitmapData::readOnly);
        int inked = 0;
        for (int y = 692; y < 710; ++y)
            for (int x = 20; x < 620; ++x)
                if (bits.getPixelColour (x, y).getBrightness() > 0.4f)
                    ++inked;
        EXPECT_GT (inked, 20) << name;
    }
};

TEST_F (EditorPictures, EveryModeWithAndWithoutClip)
{
    const char* names[] = { "transpose", "quantize", "robot", "midi" };
    for (int m = 0; m < 4; ++m)
    {
        setParam (pids::mode, (float) m);
        render (juce::String ("editor_") + names[m]);
    }
    publishClip();
    processor.pitchValid = true;
    processor.detectedNote = 57.2f;
    processor.targetNote = 57.0f;
    for (int m = 0; m < 4; ++m)
    {
        setParam (pids::mode, (float) m);
        render (juce::String ("editor_") + names[m] + "_clip");
    }
}

TEST_F (EditorPictures, LinkedDoubledAndListening)
{
    setParam (pids::link, 1.0f);
    setParam (pids::dbl, 1.0f);
    setParam (pids::pitch, 7.0f);
    setParam (pids::formant, -2.5f);
    publishClip ({}, -1);
    processor.preview.setPlaying (true);
    brovik::Preview::Inspector::setFraction (processor.preview, 0.4f);
    ++processor.blockCounter; // the host plays it
    render ("editor_linked_listening");
    EXPECT_EQ (editor->listenButton.getButtonText(), "STOP");
}

TEST_F (EditorPictures, WarningAndCapture)
{
    editor->setMessage (
        "!No audio from the host while stopped: turn on Input Monitoring (I) on this track, or press play", 7000);
    render ("editor_warning");
    tick (8000);
    setCapture (brovik::CaptureRecorder::State::capturing);
    render ("editor_capturing");
}
TEST_F (EditorPictures, MeterEndsRenderingHoverArmedAndHeldNote)
{
    // The markers at both ends of the meter: 49 cents sharp in, half a semitone flat out.
    processor.pitchValid = true;
    processor.detectedNote = 57.49f;
    processor.targetNote = 56.5f;
    render ("editor_meter_ends");

    publishClip();
    brovik::RenderWorker::Inspector::setRendering (processor.worker, true);
    editor->clipDisplay.regionHover = true;
    render ("editor_rendering_hover");
    brovik::RenderWorker::Inspector::setRendering (processor.worker, false);
    editor->clipDisplay.regionHover = false;

    brovik::RenderWorker::Inspector::publish (processor.worker, nullptr);
    setCapture (brovik::CaptureRecorder::State::armed);
    render ("editor_armed");
    setCapture (brovik::CaptureRecorder::State::idle);

    setParam (pids::mode, 3.0f);
    processor.heldMidiNote = 64;
    render ("editor_midi_held");
}
} // namespace

namespace
{
struct PitchCurvePictures : paxtest::EditorFixture
{
    // Makes the take the processor's clip and waits for its render and its melody.
    testing::AssertionResult load (const race::Clip& take)
    {
        const int n = (int) take.samples.size();
        juce::AudioBuffer<float> audio (2, n);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, 0, take.samples.data(), n);
        auto clip = processor.worker.clip();
        clip.info.sampleRate = take.rate;
        clip.info.numSamples = n;
        clip.info.hasPpq = true;
        processor.worker.setClip (std::move (audio), std::move (clip.midi), clip.info, n / 4, 3 * n / 4);
        return paxtest::eventually (
            [&]
            {
                const auto published = processor.worker.latestWithMelody();
                return published.view != nullptr && published.melody != nullptr && !processor.worker.isRendering();
            });
    }

    static int differing (const juce::Image& a, const juce::Image& b, juce::Rectangle<int>* where = nullptr)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly),
            db (b, juce::Image::BitmapData::readOnly);
        int count = 0;
        juce::Rectangle<int> box;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                {
                    box = count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
                }
        if (where != nullptr)
            *where = box;
        return count;
    }
};
} // namespace

TEST_F (PitchCurvePictures, DrawnOnlyWhenAskedAndRememberedForTheUser)
{
    // The race's male phrase, hard-tuned to C major: the heard pitch slides and wavers, the
    // rendered one steps from note to note.
    setParam (pids::mode, 1.0f);
    setParam (pids::scale, 1.0f);
    ASSERT_TRUE (load (race::maleVoice (48000.0))) << "no render within the minute the wait allows";
    tick();
    const auto view = editor->clipDisplay.clip;
    ASSERT_NE (view, nullptr);
    ASSERT_FALSE (view->pitchCurve.empty());

    // Off (the default): the readings leave no trace; the window is what it always was.
    const auto off = picture ("editor_pitch_curve_off");
    auto bare = std::make_shared<brovik::ClipView> (*view);
    bare->pitchCurve.clear();
    editor->clipDisplay.clip = bare;
    EXPECT_EQ (differing (off, picture ("editor_pitch_curve_bare")), 0);
    editor->clipDisplay.clip = view;

    juce::MemoryBlock stateBefore, stateAfter;
    processor.getStateInformation (stateBefore);
    editor->mainMenuChosen (brovik::menus::showPitchCurve);
    const auto on = picture ("editor_pitch_curve");
    {
        // The clip display alone at twice the size, to look at the lines closely.
        auto dir = juce::File (PAX_BINARY_DIR).getChildFile ("pictures");
        juce::FileOutputStream out (dir.getChildFile ("clip_pitch_curve_2x.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (
            editor->clipDisplay.createComponentSnapshot (editor->clipDisplay.getLocalBounds(), true, 2.0f), out);
    }
    juce::Rectangle<int> changed;
    EXPECT_GT (differing (off, on, &changed), 1000);
    EXPECT_TRUE (editor->clipDisplay.getBounds().contains (changed)) << changed.toString();
    processor.getStateInformation (stateAfter);
    EXPECT_EQ (stateBefore, stateAfter); // a setting of the user, not of the session

    // Remembered for the next window, and off again gives the old pixels back.
    EXPECT_TRUE (paxtest::testUserSettingsFile().existsAsFile());
    editor.reset();
    open();
    EXPECT_TRUE (editor->clipDisplay.showPitchCurve);
    editor->mainMenuChosen (brovik::menus::showPitchCurve);
    tick();
    EXPECT_EQ (differing (off, picture ("editor_pitch_curve_off_again")), 0);
    editor.reset();
    open();
    EXPECT_FALSE (editor->clipDisplay.showPitchCurve);
}

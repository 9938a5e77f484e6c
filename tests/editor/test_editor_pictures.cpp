// Renders the window in every mode, with and without a clip and with a warning, into
// build/pictures (looked at by eye), and checks that each picture has content.
#include "EditorFixture.h"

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
    processor.previewPlaying = true;
    processor.previewFraction = 0.4f;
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
    processor.captureState = 2;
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
    processor.rendering = true;
    editor->clipDisplay.regionHover = true;
    render ("editor_rendering_hover");
    processor.rendering = false;
    editor->clipDisplay.regionHover = false;

    processor.clipView.reset();
    ++processor.viewGeneration;
    processor.captureState = 1;
    render ("editor_armed");
    processor.captureState = 0;

    setParam (pids::mode, 3.0f);
    processor.heldMidiNote = 64;
    render ("editor_midi_held");
}
} // namespace

// BKnob, Segmented and FlatButton against the processor's real parameter state.
#include "GestureLog.h"
#include "editor/Controls.h"
#include "editor/LookAndFeel.h"
#include "editor/VisualKit.h"
#include "plugin/Processor.h"
#include "test_kit_support.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace
{
// The event goes straight to a control's handler, so no real pointer moves. Press position and
// press time equal the event's own, which makes it a click without a drag. `p` is in the
// coordinates of `c`, which is both the event's component and its originator.
juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> p, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                             juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, p,
                             now, clicks, false);
}

using paxtest::GestureLog;

// Calls the button's paint routine directly on a background of kit::face. The hover and pressed
// looks come from the arguments, not from the mouse, so the button needs no window. Its size must
// be set first, because the image takes its width and height from it.
juce::Image paintButton (FlatButton& b, bool highlighted = false, bool down = false)
{
    return kittest::render (
        b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { b.paintButton (g, highlighted, down); }, kit::face);
}

// Each test gets a fresh processor. `state` is a reference into it, so `processor` has to stay
// declared first. Controls made inside a test body are destroyed before these members, which
// matters because they hold parameter pointers and attachments.
class Controls : public ::testing::Test
{
protected:
    // Returns the plain value, not the 0 to 1 one: a choice parameter gives its index, such as 2.0
    // for the third mode. The id must exist, as the pointer is used unchecked.
    float value (const juce::String& id) { return state.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float v)
    {
        auto* p = state.getParameter (id);
        // The parameter takes a normalised value, so the plain one is converted first. Listeners
        // are notified, but no gesture is opened around the change.
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    BrovikPaxProcessor processor;
    juce::AudioProcessorValueTreeState& state = processor.apvts;
    BrovikLookAndFeel laf;
};
} // namespace

TEST_F (Controls, KnobVariantAndReadoutFollowTheKnobSize)
{
    struct Case
    {
        int size;
        bool big;
        int sliderTop;
    };
    // The two sizes lie on either side of the switch: 80 is still the small variant, 81 is the
    // first big one.
    for (const auto& k : { Case{ 80, false, 16 }, Case{ 81, true, 20 } })
    {
        SCOPED_TRACE (k.size);
        BKnob knob;
        knob.setLookAndFeel (&laf);
        knob.knobSize = k.size;
        knob.attach (state, pids::pitch, "PITCH", theme::violet);
        knob.setBounds (0, 0, 160, 176);
        EXPECT_EQ (knob.isBig(), k.big);
        // The slider is centred with integer division: size 80 gives x = 40, size 81 gives 79 / 2
        // = 39.
        EXPECT_EQ (knob.slider.getBounds(), juce::Rectangle<int> ((160 - k.size) / 2, k.sliderTop, k.size, k.size));
        // Compared as 64-bit numbers, because an ARGB value whose alpha is 0x80 or more doesn't
        // fit a signed 32-bit int and would come back negative.
        EXPECT_EQ ((juce::int64) knob.slider.getProperties()["accent"], (juce::int64) theme::violet.getARGB());

        // Only the big knob has the dark readout screen under the slider (box 96 wide, centred).
        const auto image = knob.createComponentSnapshot (knob.getLocalBounds());
        // The readout box starts 3 px below the slider: row 104 for the big knob, 99 for the small
        // one. A 96 px box centred in 160 px starts at x = 32, so x = 34 probes its inside and
        // (31, vy - 1) the edge just outside its corner. The small knob must show neither colour
        // there.
        const int vy = k.sliderTop + k.size + 3;
        EXPECT_EQ (kittest::near (image.getPixelAt (34, vy + 3), kit::screen, 1), k.big);
        EXPECT_EQ (kittest::near (image.getPixelAt (31, vy - 1), kit::edgeLo, 1), k.big);
        knob.setLookAndFeel (nullptr);
    }
}

TEST_F (Controls, KnobDoubleClickReturnsToTheDefault)
{
    struct Case
    {
        juce::String id;
        float moved, expected;
    };
    // Each moved value differs from the parameter's default, so the return is visible. Pitch
    // defaults to 0, but mix to 100 and glide to 15, which shows that the reset uses the
    // parameter's own default and not zero.
    for (const auto& k :
         { Case{ pids::pitch, 7.0f, 0.0f }, Case{ pids::mix, 40.0f, 100.0f }, Case{ pids::glide, 70.0f, 15.0f } })
    {
        SCOPED_TRACE (k.id);
        BKnob knob;
        knob.attach (state, k.id, k.id.toUpperCase(), theme::violet);
        knob.setBounds (0, 0, 80, 88);
        // Sent synchronously, so the attachment has written the parameter before the next line
        // reads it.
        knob.slider.setValue (k.moved, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (value (k.id), k.moved);

        // Created after the move above, so the log holds just the events of the double-click.
        GestureLog log (*knob.param);
        knob.slider.mouseDoubleClick (mouseAt (knob.slider, { 20, 20 }, 2));
        EXPECT_FLOAT_EQ (value (k.id), k.expected);
        EXPECT_EQ (log.events.joinIntoString (" "), "begin value end");
    }
}

TEST_F (Controls, KnobWithAnUnknownIdDrawsOnlyItsCaption)
{
    BKnob knob;
    knob.attach (state, "nonsense", "GHOST", theme::violet);
    EXPECT_EQ (knob.param, nullptr);
    EXPECT_EQ (knob.attachment, nullptr);
    knob.setBounds (0, 0, 80, 88);
    // The snapshot runs the knob's drawing code while `param` is null, which that code has to
    // tolerate.
    const auto image = knob.createComponentSnapshot (knob.getLocalBounds());
    EXPECT_TRUE (image.isValid());
    // Rebinding to a real parameter still works afterwards.
    knob.attach (state, pids::fine, "FINE", theme::violet);
    // An assertion that ends the test, because the next line dereferences the pointer.
    ASSERT_NE (knob.param, nullptr);
    EXPECT_EQ (knob.param->getParameterID(), pids::fine);
}

TEST_F (Controls, SegmentedWithTitleLeftHitTestsFromTheSegmentArea)
{
    Segmented live;
    live.items = { "OFF", "ON" };
    live.title = "LIVE PAX";
    live.titleLeft = true;
    live.param = state.getParameter (pids::live);
    live.setBounds (406, 174, 200, 30);

    const auto area = live.segmentArea();
    // A 1 px inset leaves 198 of the 200 px. The title takes 42 % of that, so the segments start
    // at 1 + 83.16 = 84.16 and end at 199.
    EXPECT_FLOAT_EQ (area.getX(), 1.0f + 0.42f * 198.0f);
    EXPECT_FLOAT_EQ (area.getRight(), 199.0f);
    EXPECT_FLOAT_EQ (area.getY(), 1.0f);
    EXPECT_FLOAT_EQ (area.getHeight(), 28.0f);
    EXPECT_FLOAT_EQ (live.gap(), 4.0f);

    struct Click
    {
        float x;
        int expected;
    };
    // Positions outside the segments go to the nearest one: 10 lies in the title and -5 left of
    // the control, both giving 0, while 199.5 and 300 lie past the right end and give 1. The
    // middle of the area is at 141.58, so 142.58 falls in the 4 px gap and already counts as the
    // right segment.
    for (const auto& c : { Click{ 10.0f, 0 }, Click{ 300.0f, 1 }, Click{ area.getX() + 1.0f, 0 },
                           Click{ area.getCentreX() + 1.0f, 1 }, Click{ 199.5f, 1 }, Click{ -5.0f, 0 } })
    {
        SCOPED_TRACE (c.x);
        EXPECT_EQ (live.indexAt (c.x), c.expected);
        // The parameter is first set to the opposite choice, so the check passes only if the click
        // itself changes it.
        set (pids::live, c.expected == 0 ? 1.0f : 0.0f);
        live.mouseDown (mouseAt (live, { c.x, 15.0f }));
        EXPECT_EQ (value (pids::live) > 0.5f ? 1 : 0, c.expected);
        EXPECT_EQ (live.currentIndex(), c.expected);
    }
}

TEST_F (Controls, SegmentedClickIsOneChangeGesture)
{
    Segmented mode;
    mode.items = { "TRANSPOSE", "QUANTIZE", "ROBOT", "MIDI" };
    mode.title = "MODE";
    mode.param = state.getParameter (pids::mode);
    mode.setBounds (34, 236, 572, 46);

    GestureLog log (*mode.param);
    const auto robot = mode.segmentBounds (2).getCentre();
    mode.mouseDown (mouseAt (mode, robot));
    EXPECT_EQ (log.events.joinIntoString (" "), "begin value end");
    EXPECT_FLOAT_EQ (value (pids::mode), 2.0f);

    // Clicking the current segment sends the same value again, still as one gesture.
    log.events.clear();
    mode.mouseDown (mouseAt (mode, robot));
    EXPECT_EQ (log.events[0], "begin");
    EXPECT_EQ (log.events[log.events.size() - 1], "end");
    // Two or three events are accepted: a listener may or may not hear about a value that didn't
    // change, but begin and end must still enclose it.
    EXPECT_EQ (log.events.size() <= 3, true);
    EXPECT_FLOAT_EQ (value (pids::mode), 2.0f);

    mode.mouseMove (mouseAt (mode, mode.segmentBounds (3).getCentre()));
    EXPECT_EQ (mode.hover, 3);
    mode.mouseExit (mouseAt (mode, { -10.0f, -10.0f }));
    // -1 stands for no segment under the mouse. Without the reset on exit, the last hovered key
    // would stay highlighted.
    EXPECT_EQ (mode.hover, -1);
}

TEST_F (Controls, SegmentedStyleDependsOnTheItemCount)
{
    Segmented keySel, mode;
    // Twelve items select the compact style with 3 px gaps; the four modes get lamp keys with 4 px
    // gaps. Each key is (374 - 11 * 3) / 12, or about 28.4 px wide.
    keySel.items = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    keySel.title = "KEY";
    keySel.param = state.getParameter (pids::key);
    keySel.setBounds (34, 504, 376, 48);
    mode.items = { "TRANSPOSE", "QUANTIZE", "ROBOT", "MIDI" };
    mode.param = state.getParameter (pids::mode);
    mode.setBounds (34, 236, 572, 46);
    set (pids::key, 9.0f);
    set (pids::mode, 1.0f);

    EXPECT_FLOAT_EQ (keySel.gap(), 3.0f);
    EXPECT_FLOAT_EQ (mode.gap(), 4.0f);
    EXPECT_NEAR (keySel.segmentBounds (1).getX() - keySel.segmentBounds (0).getRight(), 3.0f, 1.0e-4f);
    EXPECT_NEAR (keySel.segmentBounds (11).getRight(), 375.0f, 1.0e-3f);
    EXPECT_NEAR (mode.segmentBounds (1).getX() - mode.segmentBounds (0).getRight(), 4.0f, 1.0e-4f);

    // Compact keys carry a lamp strip as wide as the key less 10 px; lamp keys an 8 px lamp.
    const auto keys = keySel.createComponentSnapshot (keySel.getLocalBounds());
    for (int i = 0; i < 12; ++i)
    {
        const auto seg = keySel.segmentBounds (i);
        const auto lamp = i == 9 ? kit::phos : kit::phosOff;
        // The probes lie about 8.5, 14.2 and 19.9 px into a key, all within a strip that runs from
        // 5 to about 23.4 px. An 8 px lamp would miss the outer ones.
        for (const float fx : { 0.3f, 0.5f, 0.7f })
            EXPECT_TRUE (kittest::near (
                keys.getPixelAt ((int) (seg.getX() + fx * seg.getWidth()), (int) seg.getY() + 5), lamp, 1))
                << i;
    }
    const auto modes = mode.createComponentSnapshot (mode.getLocalBounds());
    const auto quantize = mode.segmentBounds (1);
    EXPECT_TRUE (kittest::near (modes.getPixelAt ((int) quantize.getX() + 9, (int) quantize.getY() + 6), kit::phos, 1));
    // 20 px into the key is past the end of the 8 px lamp. The wide tolerance makes this negative
    // check stricter: the pixel must be clearly different from the lit colour, not just a few
    // steps away.
    EXPECT_FALSE (
        kittest::near (modes.getPixelAt ((int) quantize.getX() + 20, (int) quantize.getY() + 6), kit::phos, 40));
    const auto robot = mode.segmentBounds (2);
    EXPECT_TRUE (kittest::near (modes.getPixelAt ((int) robot.getX() + 9, (int) robot.getY() + 6), kit::phosOff, 1));
}

TEST_F (Controls, GlyphKeysPointTheWayTheyStep)
{
    // Counts the bright pixels in one column, which is the height of the glyph there. A triangle
    // is tall near its base and short near its tip, so two columns tell its direction.
    auto extentAt = [] (const juce::Image& image, int column)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            n += kittest::brightness (image.getPixelAt (column, y)) > 0.45f ? 1 : 0;
        return n;
    };
    FlatButton previous, next;
    previous.glyph = FlatButton::previousGlyph;
    next.glyph = FlatButton::nextGlyph;
    previous.setSize (26, 32);
    next.setSize (26, 32);
    // Face centre x = 13, s = 11.5: the base lies 0.22 s behind the centre, the tip 0.28 s ahead.
    // Columns 11 and 14 mirror each other about the centre.
    const auto left = paintButton (previous), right = paintButton (next);
    // With the base at about 10.5 and the tip at 16.2, column 11 cuts the right-pointing glyph at
    // roughly 80 % of its height and column 14 at 30 %. The margin of 2 px keeps antialiasing from
    // deciding the result.
    EXPECT_GT (extentAt (right, 11), extentAt (right, 14) + 2);
    EXPECT_GT (extentAt (left, 14), extentAt (left, 11) + 2);
    EXPECT_GT (extentAt (right, 11), 4);
}

TEST_F (Controls, DropDownShowsItsTextUpperCase)
{
    // The third button has another text, to show that the image comparison does notice a
    // difference.
    FlatButton mixed ("Chromatic"), upper ("CHROMATIC"), other ("Major");
    for (auto* b : { &mixed, &upper, &other })
    {
        b->dropdown = true;
        b->setSize (104, 28);
    }
    EXPECT_TRUE (kittest::sameImages (paintButton (mixed), paintButton (upper)));
    EXPECT_FALSE (kittest::sameImages (paintButton (mixed), paintButton (other)));
    // The arrow at (W − 12.5, H / 2) in the readout colour.
    EXPECT_GT (paintButton (mixed).getPixelAt (91, 14).getRed(), 200);
}

TEST_F (Controls, LampKeyLightsRedOnlyForTheRecordAccent)
{
    FlatButton capture ("CAPTURE"), dbl ("DOUBLE");
    capture.accent = theme::sib;
    dbl.accent = kit::ink;
    struct Case
    {
        // A reference, so the cases switch the two buttons declared above and keep their accents.
        FlatButton& button;
        bool on;
        juce::Colour lamp;
    };
    for (const auto& k : { Case{ capture, true, kit::rec }, Case{ capture, false, kit::recOff },
                           Case{ dbl, true, kit::phos }, Case{ dbl, false, kit::phosOff } })
    {
        k.button.setSize (104, 30);
        k.button.setToggleState (k.on, juce::dontSendNotification);
        // The key is inset 1.5 px, the lamp 5 px further: (6.5, 6.5, 8, 3).
        EXPECT_TRUE (kittest::near (paintButton (k.button).getPixelAt (10, 7), k.lamp, 1))
            << k.button.getButtonText() << " " << k.on;
    }

    // A disabled key is drawn at 40 % over what is behind it.
    capture.setToggleState (true, juce::dontSendNotification);
    // The lamp is on, so the expected pixel is 60 % kit::face and 40 % kit::rec. The tolerance
    // rises from 1 to 3 for the rounding of the blend.
    capture.setEnabled (false);
    EXPECT_TRUE (
        kittest::near (paintButton (capture).getPixelAt (10, 7), kit::face.interpolatedWith (kit::rec, 0.4f), 3));
}

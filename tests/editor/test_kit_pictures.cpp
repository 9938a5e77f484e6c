// Writes pictures of the kit and the controls to <build>/pictures for a person to look at:
// a knob strip, keys in every state, the segmented selectors, the header badge with the
// wordmark and the whole Blade alphabet, each at 1x and 2x.
#include "editor/Assets.h"
#include "editor/Controls.h"
#include "editor/Emblem.h"
#include "editor/LookAndFeel.h"
#include "editor/VisualKit.h"
#include "plugin/Processor.h"

#include <gtest/gtest.h>

using namespace brovik;

namespace
{
juce::File pictureFolder() { return juce::File (PAX_BINARY_DIR).getChildFile ("pictures"); }

void save (const juce::Image& image, const juce::String& name)
{
    auto file = pictureFolder().getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so without this a second run would add the new
    // PNG after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    // openedOk() is tested first, so nothing is written to a stream that failed to open. A failed
    // ASSERT marks the test as failed but leaves only this helper; the caller goes on to its next
    // picture.
    ASSERT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << name;
}

// Runs the same paint function at both scales, so it has to be repeatable and must not carry state
// from one call to the next.
void saveDrawing (const juce::String& name, int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    for (const int scale : { 1, 2 })
    {
        juce::Image image (juce::Image::ARGB, w * scale, h * scale, true);
        juce::Graphics g (image);
        // Lets the paint function work in unscaled coordinates at either size; shapes and text are
        // drawn anew at 2x instead of being enlarged.
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.fillAll (kit::face);
        paint (g);
        save (image, name + (scale == 1 ? "" : "@2x"));
    }
}

void saveComponent (const juce::String& name, juce::Component& c)
{
    save (c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f), name);
    save (c.createComponentSnapshot (c.getLocalBounds(), true, 2.0f), name + "@2x");
}

// A panel in the window's colours that owns the look-and-feel for its children.
struct Panel : juce::Component
{
    Panel() { setLookAndFeel (&laf); }
    // Runs before the member laf is destroyed, so the component no longer refers to it by then.
    // Controls placed in a panel are declared after it in the blocks below and are therefore
    // destroyed first.
    ~Panel() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (kit::face); }
    BrovikLookAndFeel laf;
};

// Takes a value in the parameter's own units and converts it to the 0 to 1 range that the host
// interface expects. The id has to exist, as the pointer is used unchecked.
void setValue (juce::AudioProcessorValueTreeState& s, const juce::String& id, float value)
{
    auto* p = s.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}
} // namespace

TEST (Pictures, WritesKitPictures)
{
    // Has to come before the first save, since opening an output file does not create its folder.
    ASSERT_TRUE (pictureFolder().createDirectory());
    // Declared outside the blocks below, so it outlives every knob and selector connected to its
    // parameters.
    BrovikPaxProcessor processor;
    auto& state = processor.apvts;

    // Knob faces straight from the painter: sizes, then the states.
    saveDrawing ("knob-faces", 560, 150,
                 [] (juce::Graphics& g)
                 {
                     constexpr float s = 1.25f * juce::MathConstants<float>::pi,
                                     e = 2.75f * juce::MathConstants<float>::pi;
                     float x = 10.0f;
                     // The sizes include both sides of the variant switch, 80 and 82 px. Only the
                     // 128 px knob passes size > 100 and is drawn as bipolar.
                     for (const float size : { 40.0f, 42.0f, 52.0f, 80.0f, 82.0f, 128.0f })
                     {
                         kit::drawKnob (g, { x, 10.0f, size, size }, 0.3f, s, e, false, true, size > 100.0f);
                         x += size + 10.0f;
                     }
                     x = 10.0f;
                     int i = 0;
                     // One knob each for plain, hover, disabled and bipolar, 60 px apart with the
                     // left edges at 10, 70, 130 and 190.
                     for (const auto& [hover, enabled, bipolar] :
                          { std::tuple{ false, true, false }, std::tuple{ true, true, false },
                            std::tuple{ false, false, false }, std::tuple{ false, true, true } })
                         kit::drawKnob (g, { x + 60.0f * (float) i++, 96.0f, 50.0f, 50.0f }, 0.65f, s, e, hover,
                                        enabled, bipolar);
                 });

    // The knobs as the window uses them.
    {
        Panel panel;
        panel.setSize (640, 200);
        BKnob pitch, formant, fine, mix, drive, tone, output, width;
        // Holds a reference to a knob declared above, so the loop sets up the real controls and
        // not copies.
        struct K
        {
            BKnob& knob;
            juce::String id, caption;
            int size;
            bool bipolar;
        };
        for (const K& k :
             { K{ pitch, pids::pitch, "PITCH", 128, true }, K{ formant, pids::formant, "FORMANT", 128, true },
               K{ fine, pids::fine, "FINE", 42, true }, K{ mix, pids::mix, "MIX", 42, false },
               K{ drive, pids::drive, "DRIVE", 42, false }, K{ tone, pids::tone, "TONE", 42, true },
               K{ output, pids::output, "OUTPUT", 42, false }, K{ width, pids::width, "WIDTH", 42, false } })
        {
            k.knob.knobSize = k.size;
            // The same property that the look-and-feel reads when it decides whether to draw the
            // bipolar mark.
            k.knob.slider.getProperties().set ("bipolar", k.bipolar);
            k.knob.attach (state, k.id, k.caption, theme::violet);
            panel.addAndMakeVisible (k.knob);
        }
        // Goes through the parameters and not the sliders, so the picture also shows the attached
        // knobs following the processor's state.
        setValue (state, pids::pitch, 7.0f);
        setValue (state, pids::formant, -3.4f);
        setValue (state, pids::drive, 35.0f);
        setValue (state, pids::tone, -40.0f);
        pitch.setBounds (10, 10, 160, 176);
        formant.setBounds (180, 10, 160, 176);
        int x = 350;
        // The knobs are 80 px wide but step by 72, so neighbouring bounds overlap by 8 px. The
        // second row starts again at 350 and lines up with this one.
        for (auto* k : { &fine, &mix, &drive, &tone })
        {
            k->setBounds (x, 10, 80, 88);
            x += 72;
        }
        x = 350;
        for (auto* k : { &output, &width })
        {
            k->setBounds (x, 104, 80, 88);
            x += 72;
        }
        width.setEnabled (false);
        saveComponent ("knobs", panel);
    }

    // Keys: every state of the lamp key, the glyph keys, the drop-down field.
    {
        Panel panel;
        panel.setSize (640, 190);
        // Owns the buttons. It is declared after the panel, so they are deleted while the panel
        // and its look-and-feel still exist.
        juce::OwnedArray<FlatButton> buttons;
        struct State
        {
            bool on, hover, down, enabled;
        };
        // In order: idle, hovered, switched on, pressed, and switched on while disabled.
        const State states[] = { { false, false, false, true },
                                 { false, true, false, true },
                                 { true, false, false, true },
                                 { false, false, true, true },
                                 { true, false, false, false } };
        int y = 10;
        // Each accent fills one row of five keys and also selects the caption. With a step of 114
        // px the last key ends at 10 + 4 * 114 + 104 = 570, inside the 640 px panel.
        for (const auto& accent : { theme::violet, theme::sib })
        {
            int x = 10;
            for (const auto& st : states)
            {
                auto* b = buttons.add (new FlatButton (accent == theme::sib ? "CAPTURE" : "LISTEN"));
                b->accent = accent;
                b->setToggleState (st.on, juce::dontSendNotification);
                b->setEnabled (st.enabled);
                b->setBounds (x, y, 104, 30);
                panel.addAndMakeVisible (b); // becoming visible resets the state from the mouse
                // Idle keys are left alone, and pressed takes precedence over hovered if a state
                // sets both.
                if (st.hover || st.down)
                    b->setState (st.down ? juce::Button::buttonDown : juce::Button::buttonOver);
                x += 114;
            }
            y += 40;
        }
        int x = 10;
        // Four glyphs in three mouse states make twelve keys, 36 px apart, with the left edges
        // running from 10 to 406.
        for (int glyph = 1; glyph <= 4; ++glyph)
            for (const int mode : { 0, 1, 2 })
            {
                auto* b = buttons.add (new FlatButton());
                b->glyph = glyph;
                b->setBounds (x, 100, glyph == 3 || glyph == 4 ? 30 : 26, 32);
                panel.addAndMakeVisible (b);
                if (mode > 0)
                    b->setState (mode == 2 ? juce::Button::buttonDown : juce::Button::buttonOver);
                x += 36;
            }
        // The hover flag also selects the geometry: the hovered field is the 104 x 28 one on the
        // left, the idle one the 200 x 32 one beside it.
        for (const auto& [text, hover] : { std::pair{ "Init", false }, std::pair{ "Chromatic", true } })
        {
            auto* b = buttons.add (new FlatButton (text));
            b->dropdown = true;
            b->setBounds (hover ? 10 : 230, 146, hover ? 104 : 200, hover ? 28 : 32);
            panel.addAndMakeVisible (b);
            if (hover)
                b->setState (juce::Button::buttonOver);
        }
        auto* link = buttons.add (new FlatButton ("LINK"));
        link->setBounds (450, 146, 92, 26);
        link->setToggleState (true, juce::dontSendNotification);
        panel.addAndMakeVisible (link);
        saveComponent ("keys", panel);
    }

    // The three selectors.
    {
        Panel panel;
        panel.setSize (640, 190);
        Segmented live, mode, keySel;
        live.items = { "OFF", "ON" };
        live.title = "LIVE PAX";
        live.titleLeft = true;
        // Points at the processor's own parameter, so the setValue calls further down reach the
        // selector without touching it directly.
        live.param = state.getParameter (pids::live);
        mode.items = { "TRANSPOSE", "QUANTIZE", "ROBOT", "MIDI" };
        mode.title = "MODE";
        mode.param = state.getParameter (pids::mode);
        keySel.items = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
        keySel.title = "KEY";
        keySel.param = state.getParameter (pids::key);
        // Counting the items from zero, 1 is QUANTIZE and 9 is A. The hover indices set next count
        // the same way and mark ROBOT and E, so selected and hovered cells appear side by side.
        setValue (state, pids::mode, 1.0f);
        setValue (state, pids::key, 9.0f);
        // Written directly because no mouse is involved in taking a snapshot.
        mode.hover = 2;
        keySel.hover = 4;
        live.setBounds (406, 10, 200, 30);
        mode.setBounds (34, 58, 572, 46);
        keySel.setBounds (34, 122, 376, 48);
        for (auto* s : { &live, &mode, &keySel })
            panel.addAndMakeVisible (s);
        saveComponent ("segmented", panel);
    }

    // The header as the window lays it out: badge, wordmark, preset field and preset keys.
    {
        // Deriving from Panel keeps the look-and-feel handling and replaces only the background
        // painting.
        struct Header : Panel
        {
            void paint (juce::Graphics& g) override
            {
                g.fillAll (kit::chassis);
                g.setColour (kit::face);
                // Leaves 5 px of chassis at the left, top and right. The rectangle keeps the full
                // height although it starts at y = 5, so it runs past the bottom edge and no
                // border shows there.
                g.fillRect (5, 5, getWidth() - 10, getHeight());
                g.setColour (kit::edgeHi);
                g.fillRect (5, 5, getWidth() - 10, 1);
                drawEmblem (g);
                g.setColour (kit::ink);
                drawBladeText (g, "PAX", 76.0f, 15.0f, 25.0f);
            }
        } header;
        header.setSize (640, 64);
        FlatButton presetName ("Init"), prev, next, savePreset, menu;
        presetName.dropdown = true;
        prev.glyph = FlatButton::previousGlyph;
        next.glyph = FlatButton::nextGlyph;
        savePreset.glyph = FlatButton::saveGlyph;
        menu.glyph = FlatButton::menuGlyph;
        // The field ends at 496 and a 4 px gap follows. The previous and next keys touch at 526,
        // save starts at 556, and menu ends at 624, 16 px from the right edge.
        presetName.setBounds (296, 14, 200, 32);
        prev.setBounds (500, 14, 26, 32);
        next.setBounds (526, 14, 26, 32);
        savePreset.setBounds (556, 14, 30, 32);
        menu.setBounds (594, 14, 30, 32);
        for (auto* b : { &presetName, &prev, &next, &savePreset, &menu })
            header.addAndMakeVisible (b);
        saveComponent ("header", header);
    }

    saveDrawing ("alphabet", 900, 190,
                 [] (juce::Graphics& g)
                 {
                     g.setColour (kit::ink);
                     drawBladeText (g, "ABCDEFGHIJKLM", 16.0f, 14.0f, 50.0f);
                     drawBladeText (g, "NOPQRSTUVWXYZ", 16.0f, 80.0f, 50.0f);
                     // Half the size of the rows above, and the only line here that contains
                     // spaces.
                     drawBladeText (g, "BROVIK PAX FREE", 16.0f, 150.0f, 25.0f);
                 });
    {
        // The emblem at full size over the badge colour.
        const auto& emblem = kit::Assets::getInstance()->emblem;
        juce::Image image (juce::Image::ARGB, emblem.getWidth(), emblem.getHeight(), true);
        juce::Graphics g (image);
        // The emblem has transparent areas, so the fill decides what shows between its arms.
        g.fillAll (juce::Colour (0xFF1A1C1C));
        g.drawImageAt (emblem, 0, 0);
        save (image, "emblem-full");
    }

    // Looks on disk for one file as a final sign that the pictures landed in the expected folder;
    // failures of single files are reported by save().
    EXPECT_TRUE (pictureFolder().getChildFile ("header.png").existsAsFile());
}

/*
 * Supplies the window's colours, fonts and basic drawing routines, and builds a knob, a row of
 * choice keys and a flat key on them. Owners configure the controls through public fields, and the
 * knob also through attach(). The knob and the choice row keep no copy of the value they print or
 * light: painting reads it back from the parameter, so a change shows at the next repaint.
 */
#pragma once
// TEMPORARY: minimal stand-ins for the visual kit and the controls, so the window can be
// assembled and rendered before the kit branch lands. Deleted when the kit is merged.

#include <juce_audio_processors/juce_audio_processors.h>

namespace brovik
{
namespace kit
{
    // Colours are 0xAARRGGBB and fully opaque; drawing code that needs translucency applies
    // withAlpha at the point of use.
    inline const juce::Colour chassis { 0xFF1B1D1C };
    inline const juce::Colour face { 0xFF26292A };
    inline const juce::Colour key { 0xFF1C1E1E };
    inline const juce::Colour keyDown { 0xFF161818 };
    inline const juce::Colour edgeHi { 0xFF35393A };
    inline const juce::Colour edgeLo { 0xFF121313 };
    inline const juce::Colour screen { 0xFF0D0C0A };
    inline const juce::Colour ink { 0xFFD9D4C7 };
    inline const juce::Colour inkDim { 0xFF9A958A };
    inline const juce::Colour inkMute { 0xFF66635C };
    inline const juce::Colour phos { 0xFFFF7A2F };
    inline const juce::Colour rec { 0xFFFF4B3E };
    inline const juce::Colour recOff { 0xFF4A1F1B };

    inline juce::Font label (float h) { return juce::Font (h, juce::Font::bold); }
    inline juce::Font labelLight (float h) { return juce::Font (h); }
    inline juce::Font mono (float h) { return juce::Font (juce::Font::getDefaultMonospacedFontName(), h, 0); }

    // Draws a one-pixel line at y from the left margin, or from just after the title, to `right`.
    // A title 60 px wide starts the line at 28 + 60 + 8 = 96. If the title reaches past `right`,
    // the width clamps to zero and no line appears.
    inline void drawRule (juce::Graphics& g, float right, float y, const juce::String& title)
    {
        float x0 = 28.0f;
        if (title.isNotEmpty())
        {
            // The font has to be set before the width is measured, because the measurement asks g
            // for its current font.
            g.setFont (label (14.0f));
            g.setColour (ink);
            const float tw = (float) g.getCurrentFont().getStringWidthFloat (title);
            g.drawText (title, juce::Rectangle<float> (28.0f, y - 8.0f, tw + 4.0f, 16.0f),
                        juce::Justification::centredLeft, false);
            x0 = 28.0f + tw + 8.0f;
        }
        g.setColour (ink.withAlpha ((juce::uint8) 0x47));
        g.fillRect (juce::Rectangle<float> (x0, y, juce::jmax (0.0f, right - x0), 1.0f));
    }

    // r is the face of the key; the dark frame reaches 1 px beyond it, so callers leave that
    // margin. A key that is on or held gets the dark face and ignores hover, while the lamp
    // follows `on` alone.
    inline void drawLampKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool on,
                             bool hover, bool down, juce::Colour lamp, float fontSize)
    {
        g.setColour (edgeLo);
        g.fillRect (r.expanded (1.0f));
        g.setColour (on || down ? keyDown : (hover ? key.brighter (0.06f) : key));
        g.fillRect (r);
        g.setColour (edgeLo);
        g.fillRect (r.getX() + 4.0f, r.getY() + 4.0f, 10.0f, 5.0f);
        // An unlit lamp keeps a trace of its hue: it moves 80% of the way to near black, taking a
        // channel of 255 to about 67.
        g.setColour (on ? lamp : lamp.interpolatedWith (juce::Colour (0xFF141414), 0.8f));
        g.fillRect (r.getX() + 5.0f, r.getY() + 5.0f, 8.0f, 3.0f);
        g.setFont (label (fontSize));
        g.setColour (on ? ink : inkDim);
        // On keys taller than 22 px the text area loses its top 5 px, which moves the text away
        // from the lamp. At a height of 30 the text centre drops from 15 to 17.5.
        const float d = r.getHeight() > 22.0f ? 5.0f : 0.0f;
        g.drawFittedText (text, r.withTrimmedTop (d).reduced (3.0f, 0.0f).toNearestInt(),
                          juce::Justification::centred, 1);
    }
} // namespace kit

namespace theme
{
    // These copy kit colours, so they have to stay below them to be initialised after them.
    inline const juce::Colour violet = kit::phos;
    inline const juce::Colour sib = kit::rec;
} // namespace theme

inline void drawEmblem (juce::Graphics& g)
{
    g.setColour (kit::ink);
    g.drawEllipse (juce::Rectangle<float> (32.0f, 32.0f).withCentre ({ 40.0f, 34.0f }), 1.5f);
}

// Uses the colour already set on g. A unit of 20 gives a 24 px font in a box 80 px wide and 20 px
// high; longer text is cut with an ellipsis.
inline void drawBladeText (juce::Graphics& g, const juce::String& text, float x, float top, float unit)
{
    g.setFont (juce::Font (unit * 1.2f, juce::Font::bold));
    g.drawText (text, juce::Rectangle<float> (x, top, unit * 4.0f, unit), juce::Justification::centredLeft);
}

class BrovikLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float a0, float a1,
                           juce::Slider&) override
    {
        const auto r = juce::Rectangle<float> ((float) x, (float) y, (float) w, (float) h).reduced (2.0f);
        g.setColour (juce::Colour (0xFF0F1010));
        g.fillEllipse (r);
        // Angles run clockwise from twelve o'clock, hence sine for x and minus cosine for y, which
        // grows downwards. With the range BKnob sets, pos 0 gives 1.25π, lower left, and pos 0.5
        // gives 2π, straight up.
        const float a = a0 + pos * (a1 - a0);
        const auto c = r.getCentre();
        const float rad = r.getWidth() * 0.4f;
        g.setColour (juce::Colour (0xFFF4F1EA));
        g.drawLine (c.x, c.y, c.x + rad * std::sin (a), c.y - rad * std::cos (a), 2.0f);
    }
};

// A captioned dial with its value printed below. The child slider handles the dial and the mouse;
// this component paints both texts. knobSize has to be set before the layout runs, since resized()
// places the slider from it.
class BKnob : public juce::Component
{
public:
    BKnob()
    {
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f,
                                    true);
        // The value text belongs to this component, not the slider, so a slider change has to
        // repaint it here.
        slider.onValueChange = [this] { repaint(); };
        addAndMakeVisible (slider);
    }
    // The attachment refers to the slider, so it has to go first; the explicit reset ensures that
    // whatever the member order.
    ~BKnob() override { attachment.reset(); }

    void attach (juce::AudioProcessorValueTreeState& state, const juce::String& id, const juce::String& label,
                 juce::Colour accent)
    {
        // The old binding is dropped before the new one is made, so the slider is never tied to
        // two parameters at once.
        attachment.reset();
        param = state.getParameter (id);
        caption = label;
        // Stored as 64 bits because an opaque ARGB value doesn't fit a signed 32-bit integer.
        slider.getProperties().set ("accent", (juce::int64) accent.getARGB());
        attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, id, slider);
        repaint();
    }
    void resized() override
    {
        // This top offset is the room for the caption and has to match the one paint() uses for
        // the value text. A 52 px knob spans y 16 to 68 and its value starts at 71.
        const int t = knobSize >= 81 ? 20 : 16;
        slider.setBounds ((getWidth() - knobSize) / 2, t, knobSize, knobSize);
    }
    void paint (juce::Graphics& g) override
    {
        const bool big = knobSize >= 81;
        g.setColour (kit::ink);
        g.setFont (kit::label (big ? 16.0f : 13.0f));
        g.drawText (caption, 0, 0, getWidth(), big ? 17 : 14, juce::Justification::centred);
        // Before attach(), or when the id is unknown, only the caption is drawn.
        if (param == nullptr)
            return;
        const int vy = (big ? 20 : 16) + knobSize + 3;
        g.setColour (big ? kit::phos : kit::inkDim);
        g.setFont (kit::mono (big ? 12.5f : 11.0f));
        g.drawText (big ? param->getCurrentValueAsText().toUpperCase() : param->getCurrentValueAsText(), 0, vy,
                    getWidth(), big ? 20 : 14, juce::Justification::centred);
    }

    juce::Slider slider;
    juce::String caption;
    int knobSize = 52;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    juce::RangedAudioParameter* param = nullptr;
};

// A row of keys choosing one value of a parameter. The key at index i stands for the plain value
// i, so items has to follow the parameter's order from 0. The parameter is not owned and has to
// outlive its use here.
class Segmented : public juce::Component, public juce::SettableTooltipClient
{
public:
    void paint (juce::Graphics& g) override
    {
        const float iw = juce::jmax (0.0f, (float) getWidth() - 2.0f);
        float x0 = 1.0f, y0 = 17.0f, h = juce::jmax (0.0f, (float) getHeight() - 18.0f);
        g.setFont (kit::label (13.0f));
        g.setColour (kit::ink);
        if (titleLeft)
        {
            x0 = 1.0f + 0.42f * iw;
            y0 = 1.0f;
            h = juce::jmax (0.0f, (float) getHeight() - 2.0f);
            g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, juce::jmax (0.0f, x0 - 8.0f), (float) getHeight()),
                        juce::Justification::centredRight);
        }
        else
            g.drawText (title, juce::Rectangle<float> (1.0f, 0.0f, (float) getWidth() - 1.0f, 14.0f),
                        juce::Justification::centredLeft);
        const int n = items.size();
        if (n == 0)
            return;
        const float aw = juce::jmax (0.0f, iw + 1.0f - x0 + (titleLeft ? 0.0f : 0.0f));
        const float gap = n >= 7 ? 3.0f : 4.0f;
        // The gaps come off first and the rest is shared equally. At width 202 with the title on
        // the left, x0 is 85 and aw 116, so three keys are (116 - 8) / 3 = 36 px wide and start at
        // 85, 125 and 165.
        const float w = (aw - (float) (n - 1) * gap) / (float) n;
        // The parameter holds 0 to 1, so it is converted to its plain value and rounded to an
        // index. Without a parameter, -1 matches no key and all stay unlit.
        const int cur = param != nullptr ? juce::roundToInt (param->convertFrom0to1 (param->getValue())) : -1;
        for (int i = 0; i < n; ++i)
            kit::drawLampKey (g, { x0 + (float) i * (w + gap), y0, w, h }, items[i], i == cur, i == hover, false,
                              kit::phos, n >= 7 ? 11.0f : 13.5f);
    }
    void mouseDown (const juce::MouseEvent& e) override
    {
        if (param == nullptr || items.isEmpty())
            return;
        const float iw = juce::jmax (0.0f, (float) getWidth() - 2.0f);
        const float x0 = titleLeft ? 1.0f + 0.42f * iw : 1.0f;
        // The same strip as in paint(), so clicks land on the keys drawn; the minimum of 1 avoids
        // a division by zero.
        const float aw = juce::jmax (1.0f, iw + 1.0f - x0);
        // The strip is cut into equal bands, gaps included, so a click between keys still picks a
        // neighbour. With three keys over 116 px, 40 px in gives 3 * 40 / 116 = 1.03, key 1.
        // Positions outside the strip clamp to the first or last key.
        const int i = juce::jlimit (0, items.size() - 1, (int) ((float) items.size() * (e.position.x - x0) / aw));
        // The gesture calls bracket the change so the host sees it as one complete edit.
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 ((float) i));
        param->endChangeGesture();
        repaint();
    }

    bool titleLeft = false;
    juce::RangedAudioParameter* param = nullptr;
    juce::StringArray items;
    juce::String title;
    int hover = -1;
};

class FlatButton : public juce::Button
{
public:
    explicit FlatButton (const juce::String& text) : juce::Button (text) {}

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        if (! isEnabled())
            g.beginTransparencyLayer (0.4f);
        const auto r = getLocalBounds().toFloat();
        if (glyph != 0)
        {
            g.setColour (kit::edgeLo);
            g.fillRect (r.reduced (0.5f));
            g.setColour (down ? kit::keyDown : kit::key);
            g.fillRect (r.reduced (1.5f));
            g.setColour (kit::ink);
            g.setFont (kit::label (14.0f));
            const char* glyphs[] = { "", "<", ">", "S", "=" };
            // The glyph number indexes the table directly, and the clamp keeps larger numbers on
            // its last entry.
            g.drawText (glyphs[juce::jlimit (0, 4, glyph)], r, juce::Justification::centred);
        }
        else if (dropdown)
        {
            g.setColour (kit::edgeLo);
            g.fillRect (r.reduced (0.5f));
            g.setColour (kit::screen);
            g.fillRect (r.reduced (1.5f));
            g.setColour (kit::phos.withAlpha ((juce::uint8) 0xE0));
            g.setFont (kit::mono (12.5f));
            g.drawText (getButtonText().toUpperCase(),
                        juce::Rectangle<float> (10.5f, 1.5f, juce::jmax (0.0f, r.getWidth() - 33.0f),
                                                r.getHeight() - 3.0f),
                        juce::Justification::centredLeft, true);
            juce::Path p;
            const float ax = r.getWidth() - 12.5f, ay = r.getHeight() / 2.0f;
            p.addTriangle (ax - 4.0f, ay - 2.0f, ax + 4.0f, ay - 2.0f, ax, ay + 3.0f);
            g.fillPath (p);
        }
        else
            kit::drawLampKey (g, r.reduced (1.5f), getButtonText(), getToggleState(), highlighted, down,
                              accent == theme::sib ? kit::rec : kit::phos, 13.5f);
        // Closes the layer opened above under the same condition; the two calls have to stay
        // paired.
        if (! isEnabled())
            g.endTransparencyLayer();
    }

    juce::Colour accent = theme::violet;
    bool dropdown = false;
    int glyph = 0;
};
} // namespace brovik

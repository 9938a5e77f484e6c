/*
 * Paints knobs, flat keys, section rules and the focus mark from plain values and keeps no state
 * between calls; the typefaces come from the shared Assets object. The knob and key painters work
 * from back to front, so the order of their calls is part of the look. Knob radii are fractions of
 * R, half the shorter side, so a knob scales with its rectangle while its line widths stay in
 * pixels.
 */
#include "editor/VisualKit.h"

#include "editor/Assets.h"

namespace brovik
{
namespace kit
{
    namespace
    {
        juce::Font fontOn (const juce::Typeface::Ptr& face, float height)
        {
            // A missing typeface would mean a broken build; a default font keeps text visible.
            if (face == nullptr)
                return juce::Font (height);
            return juce::Font (face).withHeight (height);
        }

        // The point at radius rho and angle a (radians clockwise from 12 o'clock) around c.
        juce::Point<float> polar (juce::Point<float> c, float rho, float a)
        {
            // y grows downwards on screen, hence the minus: a = 0 lies straight above c, and a
            // quarter turn (pi / 2) lies to its right.
            return { c.x + rho * std::sin (a), c.y - rho * std::cos (a) };
        }

        void radialLine (juce::Graphics& g, juce::Point<float> c, float a, float r0, float r1, float thickness)
        {
            g.drawLine ({ polar (c, r0, a), polar (c, r1, a) }, thickness);
        }
    } // namespace

    juce::Colour unlitLamp (juce::Colour lamp)
    {
        // Compared by colour value, so any lamp of exactly this red gets the special shade. For
        // kit::phos the red channel, 255, moves 80 % towards 20 and ends near 67.
        if (lamp == rec)
            return recOff;
        return lamp.interpolatedWith (juce::Colour (0xFF141414), 0.8f);
    }

    juce::Font label (float height) { return fontOn (Assets::getInstance()->labelFace, height); }
    juce::Font labelLight (float height) { return fontOn (Assets::getInstance()->labelLightFace, height); }
    juce::Font mono (float height) { return fontOn (Assets::getInstance()->monoFace, height); }

    void drawKnob (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float startAngle, float endAngle,
                   bool hover, bool enabled, bool bipolar)
    {
        // The face must come first, as its cap would otherwise cover the inner part of the
        // pointer.
        drawKnobFace (g, r, startAngle, endAngle, bipolar);
        drawKnobPointer (g, r, proportion, startAngle, endAngle, hover, enabled);
    }

    void drawKnobFace (juce::Graphics& g, juce::Rectangle<float> r, float startAngle, float endAngle, bool bipolar)
    {
        const auto c = r.getCentre();
        const float R = 0.5f * juce::jmin (r.getWidth(), r.getHeight());
        const bool large = knob::isLarge (r);
        const float sweep = endAngle - startAngle;

        const int n = knob::tickCount (large);
        // Both ends get a tick, so n intervals give n + 1 ticks: 11 on a small knob, with long
        // ones at 0, 5 and 10, and 21 on a large one.
        for (int i = 0; i <= n; ++i)
        {
            const float a = startAngle + (float) i / (float) n * sweep;
            const bool major = i % 5 == 0;
            g.setColour (ink.withAlpha ((juce::uint8) (major ? 0xD9 : 0x80)));
            radialLine (g, c, a, (major ? 0.80f : 0.86f) * R, 0.98f * R, major ? 1.4f : 1.0f);
        }

        if (bipolar)
        {
            const auto mark = polar (c, 0.99f * R, startAngle + 0.5f * sweep);
            g.setColour (ink);
            g.fillEllipse (mark.x - 1.5f, mark.y - 1.5f, 3.0f, 3.0f);
        }

        const float Rb = 0.72f * R;
        const int m = knob::bodyVertices (large);
        juce::Path body;
        for (int k = 0; k < m; ++k)
        {
            // Alternating radii give the body its notched edge. m has to be even, or the last and
            // first vertices would both lie on the outer radius.
            const auto p =
                polar (c, (k % 2 == 0 ? 1.0f : 0.94f) * Rb, juce::MathConstants<float>::twoPi * (float) k / (float) m);
            if (k == 0)
                body.startNewSubPath (p);
            else
                body.lineTo (p);
        }
        body.closeSubPath();

        // Set 1.5 px lower and drawn before the body, so it shows mainly below the lower edge.
        g.setColour (juce::Colours::black.withAlpha (knob::shadowAlpha));
        g.fillEllipse (c.x - Rb, c.y + 1.5f - Rb, 2.0f * Rb, 2.0f * Rb);

        g.setColour (juce::Colour (knob::body));
        g.fillPath (body);
        g.setColour (juce::Colour (knob::rim));
        g.strokePath (body, juce::PathStrokeType (0.8f));

        const float Rc = 0.74f * Rb;
        g.setColour (juce::Colour (knob::cap));
        g.fillEllipse (c.x - Rc, c.y - Rc, 2.0f * Rc, 2.0f * Rc);
        juce::Path highlight;
        // Half a pixel inside the cap's radius, so that the 1 px stroke ends at the cap's edge.
        // The arc runs clockwise from the lower left over the top.
        highlight.addCentredArc (c.x, c.y, Rc - 0.5f, Rc - 0.5f, 0.0f, -2.2f, 0.6f, true);
        g.setColour (edgeHi);
        g.strokePath (highlight, juce::PathStrokeType (1.0f));
    }

    void drawKnobPointer (juce::Graphics& g, juce::Rectangle<float> r, float proportion, float startAngle,
                          float endAngle, bool hover, bool enabled)
    {
        const auto c = r.getCentre();
        const float R = 0.5f * juce::jmin (r.getWidth(), r.getHeight());
        const bool large = knob::isLarge (r);
        // These ratios repeat those in drawKnobFace and have to change with them. For R = 50, Rb
        // is 36 and Rc about 26.6, so the pointer runs from about 6.7 to 34.6 px from the centre.
        const float Rb = 0.72f * R, Rc = 0.74f * Rb;
        const float v = startAngle + proportion * (endAngle - startAngle);
        g.setColour (enabled ? juce::Colour (knob::pointerLit) : inkMute);
        radialLine (g, c, v, 0.25f * Rc, 0.96f * Rb, knob::pointerThickness (large, hover));
    }

    void drawKeyFace (juce::Graphics& g, juce::Rectangle<float> r, bool pressed, bool hover)
    {
        const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
        g.setColour (edgeLo);
        // The outline lies outside r, so callers need to leave a free pixel round the key.
        g.fillRect (x - 1.0f, y - 1.0f, w + 2.0f, h + 2.0f);
        if (pressed)
        {
            g.setColour (keyDown);
            g.fillRect (r);
            g.setColour (edgeLo);
        }
        else
        {
            g.setColour (hover ? key.brighter (0.06f) : key);
            g.fillRect (r);
            g.setColour (edgeHi);
        }
        g.fillRect (x, y, w, 1.0f);
    }

    void drawLampKey (juce::Graphics& g, juce::Rectangle<float> r, const juce::String& text, bool on, bool hover,
                      bool down, juce::Colour lamp, float fontSize)
    {
        const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();

        // A key held down looks pressed at once, while its lamp follows on alone.
        drawKeyFace (g, r, on || down, hover);

        g.setColour (edgeLo);
        g.fillRect (x + 4.0f, y + 4.0f, 10.0f, 5.0f);
        g.setColour (on ? lamp : unlitLamp (lamp));
        g.fillRect (x + 5.0f, y + 5.0f, 8.0f, 3.0f);

        g.setFont (label (fontSize));
        g.setColour (on ? ink : hover ? ink.withAlpha ((juce::uint8) 0xD9) : inkDim);
        // Keys taller than 22 px move the top of the caption's box down by 5, away from the lamp:
        // at h = 30 the text centre drops by 2.5 px.
        const float d = h > 22.0f ? 5.0f : 0.0f;
        g.drawText (text, juce::Rectangle<float> (x + 3.0f, y + d, w - 6.0f, h - d), juce::Justification::centred,
                    true);
    }

    void drawRule (juce::Graphics& g, float right, float y, const juce::String& title)
    {
        constexpr float margin = 28.0f;
        float x0 = margin;
        if (title.isNotEmpty())
        {
            const auto font = label (14.0f);
            const float tw = font.getStringWidthFloat (title);
            g.setFont (font);
            g.setColour (ink);
            g.drawText (title, juce::Rectangle<float> (margin, y - 8.0f, tw + 4.0f, 16.0f),
                        juce::Justification::centredLeft, false);
            // A title 60 px wide starts the line at 96; if that lies beyond right, the width below
            // is held at zero.
            x0 = margin + tw + 8.0f;
        }
        g.setColour (ink.withAlpha ((juce::uint8) 0x47));
        g.fillRect (x0, y, juce::jmax (0.0f, right - x0), 1.0f);
    }
    void drawFocusRing (juce::Graphics& g, juce::Rectangle<float> r)
    {
        g.setColour (theme::violet);
        g.drawRect (r, 1.5f);
    }
} // namespace kit
} // namespace brovik

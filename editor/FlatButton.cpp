/*
 * Paints a flat key in one of three looks, lets the keyboard press it and describes it to
 * assistive technology. paintButton picks the look from the public fields on each call: a non-zero
 * glyph wins over dropdown, and the lamp key is what remains. Key presses and accessibility
 * actions both end in triggerClick(), so one click handler serves them all. The accessibility
 * handler settles its role and actions when it is built but reads title, help and state at each
 * query, so dropdown and toggleability belong before that point.
 */
#include "editor/FlatButton.h"

#include "editor/ReadOnlyText.h"

namespace brovik
{
FlatButton::FlatButton (const juce::String& buttonText) : juce::Button (buttonText)
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

bool FlatButton::keyPressed (const juce::KeyPress& key)
{
    // The comparison includes modifiers, so Shift+Return falls through to false and stays
    // available to the parents.
    if (key == juce::KeyPress::spaceKey || key == juce::KeyPress::returnKey)
    {
        // A disabled key still returns true: the press is swallowed here instead of travelling up
        // to a parent that might act on it.
        if (isEnabled())
            triggerClick();
        return true;
    }
    return false;
}

namespace
{
    // A key reads as a button (a toggle button with its state when it latches), a drop-down
    // field as a combo box whose value is its text. Untitled keys are named by their text.
    class KeyAccessibility : public juce::AccessibilityHandler
    {
    public:
        // The base class is built before `button`, so the helpers are static and everything here
        // works on the argument b. The lambdas keep a reference to the key, which therefore has to
        // outlive the handler.
        explicit KeyAccessibility (FlatButton& b)
            : juce::AccessibilityHandler (
                b, roleOf (b), actionsOf (b),
                b.dropdown ? Interfaces{ std::make_unique<ReadOnlyText> ([&b] { return b.getButtonText(); }) }
                           : Interfaces{}),
              button (b)
        {
        }

        juce::String getTitle() const override
        {
            const auto title = juce::AccessibilityHandler::getTitle();
            return title.isNotEmpty() ? title : button.getButtonText();
        }
        juce::String getHelp() const override { return button.getTooltip(); }
        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState();
            // A drop-down stays uncheckable even if it is toggleable, to agree with its combo box
            // role. Checkable is set in the off state too, which tells an unlit latching key from
            // a plain one.
            if (button.isToggleable() && !button.dropdown)
            {
                state = state.withCheckable();
                if (button.getToggleState())
                    state = state.withChecked();
            }
            return state;
        }

    private:
        static juce::AccessibilityRole roleOf (FlatButton& b)
        {
            if (b.dropdown)
                return juce::AccessibilityRole::comboBox;
            return b.isToggleable() ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button;
        }
        static juce::AccessibilityActions actionsOf (FlatButton& b)
        {
            auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                                   [&b] { b.triggerClick(); });
            if (b.dropdown)
                actions.addAction (juce::AccessibilityActionType::showMenu, [&b] { b.triggerClick(); });
            else if (b.isToggleable())
                actions.addAction (juce::AccessibilityActionType::toggle, [&b] { b.triggerClick(); });
            return actions;
        }

        FlatButton& button;
    };
} // namespace

std::unique_ptr<juce::AccessibilityHandler> FlatButton::createAccessibilityHandler()
{
    return std::make_unique<KeyAccessibility> (*this);
}

namespace
{
    // Fills the icon in the colour already set on g, centred on c and scaled by s. A 24 px square
    // key has a 21 px face, so s is 10.5 and a triangle is 0.5 * s = 5.25 px wide. An unknown
    // glyph draws nothing.
    void drawGlyph (juce::Graphics& g, int glyph, juce::Point<float> c, float s)
    {
        juce::Path p;
        switch (glyph)
        {
            case FlatButton::previousGlyph:
                p.addTriangle (c.x - 0.28f * s, c.y, c.x + 0.22f * s, c.y - 0.34f * s, c.x + 0.22f * s,
                               c.y + 0.34f * s);
                g.fillPath (p);
                break;
            case FlatButton::nextGlyph:
                p.addTriangle (c.x + 0.28f * s, c.y, c.x - 0.22f * s, c.y - 0.34f * s, c.x - 0.22f * s,
                               c.y + 0.34f * s);
                g.fillPath (p);
                break;
            case FlatButton::saveGlyph:
            {
                const float q = 0.9f * s;
                const juce::Rectangle<float> disk (c.x - 0.5f * q, c.y - 0.5f * q, q, q);
                g.drawRect (disk, 1.3f);
                // The block hangs from the top edge and spans 0.28 to 0.72 of the width, which
                // centres it.
                g.fillRect (disk.getX() + 0.28f * q, disk.getY(), 0.44f * q, 0.32f * q);
                break;
            }
            case FlatButton::menuGlyph:
                for (const float dy : { -0.32f * s, 0.0f, 0.32f * s })
                    g.fillRect (c.x - 0.475f * s, c.y + dy - 0.75f, 0.95f * s, 1.5f);
                break;
            default:
                break;
        }
    }
} // namespace

void FlatButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // isEnabled() is false inside a disabled parent too.
    const bool dimmed = !isEnabled();
    // The layer fades the finished picture as a whole, so overlapping fills don't show through
    // each other. It has to be closed by the matching call at the end.
    if (dimmed)
        g.beginTransparencyLayer (0.4f);

    if (glyph != noGlyph)
    {
        g.setColour (kit::edgeLo);
        g.fillRect (0.5f, 0.5f, W - 1.0f, H - 1.0f);
        const juce::Rectangle<float> faceArea (1.5f, 1.5f, W - 3.0f, H - 3.0f);
        // Down takes precedence over highlighted, and the line along the top turns from light to
        // dark so the key looks sunk.
        if (down)
        {
            g.setColour (kit::keyDown);
            g.fillRect (faceArea);
            g.setColour (kit::edgeLo);
        }
        else
        {
            g.setColour (highlighted ? kit::key.brighter (0.06f) : kit::key);
            g.fillRect (faceArea);
            g.setColour (kit::edgeHi);
        }
        g.fillRect (1.5f, 1.5f, W - 3.0f, 1.0f);

        g.setColour (highlighted ? kit::ink : kit::ink.withAlpha ((juce::uint8) 0xCC));
        const auto c = faceArea.getCentre().translated (0.0f, down ? 0.5f : 0.0f);
        drawGlyph (g, glyph, c, 0.5f * juce::jmin (faceArea.getWidth(), faceArea.getHeight()));
    }
    else if (dropdown)
    {
        g.setColour (kit::edgeLo);
        g.fillRect (0.5f, 0.5f, W - 1.0f, H - 1.0f);
        g.setColour (kit::screen);
        g.fillRect (1.5f, 1.5f, W - 3.0f, H - 3.0f);
        g.setColour (kit::edgeHi);
        g.fillRect (0.5f, H - 0.5f, W - 1.0f, 1.0f);

        g.setColour (highlighted ? kit::phos : kit::phos.withAlpha ((juce::uint8) 0xE0));
        g.setFont (kit::mono (12.5f));
        // The text box ends at W - 22.5, 6 px before the arrow's left corner at W - 16.5. The
        // clamp keeps the width from going negative on fields narrower than 33 px.
        g.drawText (getButtonText().toUpperCase(),
                    juce::Rectangle<float> (10.5f, 1.5f, juce::jmax (0.0f, W - 33.0f), H - 3.0f),
                    juce::Justification::centredLeft, true);
        const float ax = W - 12.5f, ay = 0.5f * H;
        juce::Path arrow;
        arrow.addTriangle (ax - 4.0f, ay - 2.0f, ax + 4.0f, ay - 2.0f, ax, ay + 3.0f);
        g.fillPath (arrow);
    }
    else
    {
        kit::drawLampKey (g, { 1.5f, 1.5f, W - 3.0f, H - 3.0f }, getButtonText(), getToggleState(), highlighted, down,
                          accent == theme::sib ? kit::rec : kit::phos, 13.5f);
    }

    // Drawn after the key so the ring lies on top, and inside the layer so it fades with a
    // disabled key.
    if (hasKeyboardFocus (false))
        kit::drawFocusRing (g, getLocalBounds().toFloat());

    if (dimmed)
        g.endTransparencyLayer();
}
} // namespace brovik

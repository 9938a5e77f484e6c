/*
 * Gives the framework's widgets the kit's palette, fonts and shapes. The constructor stores a
 * table of default colours; the drawing hooks, called by the framework as it paints, read some of
 * them back with findColour and take the rest straight from the kit. A tooltip passes through two
 * hooks, one that measures the text and one that paints it, and both build the same layout so that
 * the text fits its box. Text editors are told apart by their parent, since those placed directly
 * in an alert window get a look of their own.
 */
#include "editor/LookAndFeel.h"

#include "editor/BKnob.h"
#include "editor/VisualKit.h"

namespace brovik
{
BrovikLookAndFeel::BrovikLookAndFeel()
{
    using namespace kit;
    // The juce::uint8 casts select the withAlpha that takes 0 to 255 rather than the one that
    // takes a fraction from 0 to 1. So 0x38 is 56 of 255, about 22% opaque, and 0x48 is 72 of 255,
    // about 28%.
    const std::initializer_list<std::pair<int, juce::Colour>> table{
        { juce::PopupMenu::backgroundColourId, chassis },
        { juce::PopupMenu::textColourId, ink },
        { juce::PopupMenu::headerTextColourId, inkDim },
        { juce::PopupMenu::highlightedBackgroundColourId, phos.withAlpha ((juce::uint8) 0x38) },
        { juce::PopupMenu::highlightedTextColourId, phos },
        { juce::AlertWindow::backgroundColourId, face },
        { juce::AlertWindow::textColourId, ink },
        { juce::AlertWindow::outlineColourId, edgeLo },
        { juce::TextEditor::backgroundColourId, screen },
        { juce::TextEditor::textColourId, phos },
        { juce::TextEditor::outlineColourId, edgeLo },
        { juce::TextEditor::focusedOutlineColourId, phos },
        { juce::TextEditor::highlightColourId, phos.withAlpha ((juce::uint8) 0x48) },
        { juce::TextEditor::highlightedTextColourId, ink },
        { juce::CaretComponent::caretColourId, phos },
        { juce::TextButton::buttonColourId, key },
        { juce::TextButton::textColourOffId, ink },
        { juce::TooltipWindow::backgroundColourId, chassis },
        { juce::TooltipWindow::textColourId, ink },
        { juce::TooltipWindow::outlineColourId, edgeLo },
    };
    // These are defaults: a component that sets one of these ids on itself keeps its own colour.
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

namespace
{
    constexpr float kTooltipFont = 14.0f;
    // Longer text wraps at this width; with the margins getTooltipBounds adds, a box grows to
    // about 380 pixels.
    constexpr float kTooltipMaxWidth = 360.0f;

    // Shared by getTooltipBounds and drawTooltip, so the lines break at the same places when
    // measured and when painted. The colour has no effect on the size.
    juce::TextLayout tooltipLayout (const juce::String& text, juce::Colour colour)
    {
        juce::AttributedString s;
        s.setJustification (juce::Justification::centredLeft);
        s.append (text, kit::label (kTooltipFont), colour);
        juce::TextLayout layout;
        // Evens out the line lengths, so a wrapped tip does not end in one short word on a line of
        // its own.
        layout.createLayoutWithBalancedLineLengths (s, kTooltipMaxWidth);
        return layout;
    }

    // Looks at the direct parent alone: an editor nested deeper in a dialog, or one without a
    // parent, counts as outside.
    bool insideDialog (const juce::Component& c)
    {
        return dynamic_cast<const juce::AlertWindow*> (c.getParentComponent()) != nullptr;
    }
} // namespace

void BrovikLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                      juce::TextLayout& textLayout)
{
    const auto bounds = alert.getLocalBounds().toFloat();
    // The outline is what remains of this fill once the background is painted one pixel further
    // in.
    g.fillAll (alert.findColour (juce::AlertWindow::outlineColourId));
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRect (bounds.reduced (1.0f));
    g.setColour (kit::edgeHi);
    g.fillRect (1.0f, 1.0f, bounds.getWidth() - 2.0f, 1.0f);

    // The text area passed in is not used; the layout gets the full width of the box and starts 30
    // pixels down.
    textLayout.draw (g, juce::Rectangle<float> (bounds.getX(), 30.0f, bounds.getWidth(),
                                                bounds.getHeight() - (float) getAlertWindowButtonHeight() - 20.0f));
}

void BrovikLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down)
{
    // The face sits 1.5 pixels inside the button, and drawButtonText uses the same inset; change
    // both together.
    const auto face = button.getLocalBounds().toFloat().reduced (1.5f);
    kit::drawKeyFace (g, face, down, highlighted);
    // The lamp follows the Return shortcut registered on the button, so a dialog chooses its lit
    // key by the shortcuts it passes to addButton.
    const bool isDefault = button.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey));
    g.setColour (kit::edgeLo);
    g.fillRect (face.getX() + 4.0f, face.getY() + 4.0f, 10.0f, 5.0f);
    g.setColour (isDefault ? kit::phos : kit::unlitLamp (kit::phos));
    // One pixel smaller on each side than the rectangle before it, which leaves a dark rim around
    // the lamp.
    g.fillRect (face.getX() + 5.0f, face.getY() + 5.0f, 8.0f, 3.0f);
    // Passing false asks about the button itself, not its children. The ring follows the full
    // bounds, outside the key's face.
    if (button.hasKeyboardFocus (false))
        kit::drawFocusRing (g, button.getLocalBounds().toFloat());
}

void BrovikLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool)
{
    const auto face = button.getLocalBounds().toFloat().reduced (1.5f);
    // On a tall key the text moves down to clear the lamp. A button 28 pixels high has a face of
    // 25, so 5 are trimmed from the top and the centred text drops by 2.5; a face of 22 or less
    // keeps its text in the middle.
    const float d = face.getHeight() > 22.0f ? 5.0f : 0.0f;
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (highlighted ? kit::ink : kit::ink.withAlpha ((juce::uint8) 0xD9));
    g.drawText (button.getButtonText(), face.withTrimmedTop (d).reduced (3.0f, 0.0f), juce::Justification::centred,
                true);
}

void BrovikLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (!insideDialog (editor))
    {
        juce::LookAndFeel_V4::fillTextEditorBackground (g, width, height, editor);
        return;
    }
    // A readout screen, its bottom edge lit in the accent colour while it takes the keys.
    const auto w = (float) width, h = (float) height;
    // Filled edge to edge first, so that the inset screen colour leaves a one-pixel frame.
    g.fillAll (kit::edgeLo);
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRect (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    // Passing true also counts focus held by a child of the editor.
    g.setColour (editor.hasKeyboardFocus (true) ? kit::phos : kit::edgeHi);
    g.fillRect (0.0f, h - 1.0f, w, 1.0f);
}

void BrovikLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Must use the same test as fillTextEditorBackground, or the base class's outline would cover
    // the frame and the lit edge drawn there.
    if (!insideDialog (editor)) // the dialog's field draws its edges with its background
        juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
}

juce::Rectangle<int> BrovikLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                          juce::Rectangle<int> parentArea)
{
    const auto layout = tooltipLayout (tipText, kit::ink);
    // Rounded up so that a fractional text size is not cut off. The 20 and 12 are the margins
    // drawTooltip leaves: 10 on the left and right, 6 above and below.
    const int w = (int) std::ceil (layout.getWidth() + 20.0f);
    const int h = (int) std::ceil (layout.getHeight() + 12.0f);
    // The tip opens towards the middle of the parent area. With a centre at 500 and a box 120
    // wide, a pointer at 600 puts the left edge at 468, ending 12 pixels before the pointer, while
    // a pointer at 400 puts it at 424. The last step shifts a box that would still stick out.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void BrovikLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    g.fillAll (findColour (juce::TooltipWindow::outlineColourId));
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (1.0f, 1.0f, w - 2.0f, h - 2.0f);
    g.setColour (kit::edgeHi);
    g.fillRect (1.0f, 1.0f, w - 2.0f, 1.0f);
    // Lays the text out again instead of keeping the measured layout, so no state passes between
    // the two calls.
    tooltipLayout (text, findColour (juce::TooltipWindow::textColourId))
        .draw (g, juce::Rectangle<float> (10.0f, 6.0f, w - 20.0f, h - 12.0f));
}

juce::Font BrovikLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return kit::label (15.0f); }
juce::Font BrovikLookAndFeel::getAlertWindowTitleFont() { return kit::label (18.0f); }
juce::Font BrovikLookAndFeel::getAlertWindowMessageFont() { return kit::label (16.0f); }
juce::Font BrovikLookAndFeel::getPopupMenuFont() { return kit::label (16.0f); }

void BrovikLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    const auto r = juce::Rectangle<int> (x, y, width, height).toFloat();
    const bool hover = slider.isMouseOverOrDragging(), enabled = slider.isEnabled();
    // The slider has to be a direct child of the BKnob for this to match; with another parent, or
    // none, the cast gives null and the whole knob is drawn. A slider without the "bipolar"
    // property reads as false and gets no centre mark.
    if (auto* knob = dynamic_cast<BKnob*> (slider.getParentComponent()); knob != nullptr && knob->faceIsBehind())
        kit::drawKnobPointer (g, r, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, hover, enabled);
    else
        kit::drawKnob (g, r, sliderPosProportional, rotaryStartAngle, rotaryEndAngle, hover, enabled,
                       (bool) slider.getProperties()["bipolar"]);
}
} // namespace brovik

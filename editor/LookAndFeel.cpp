#include "editor/LookAndFeel.h"

#include "editor/VisualKit.h"

namespace brovik
{
BrovikLookAndFeel::BrovikLookAndFeel()
{
    using namespace kit;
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
        { juce::TextButton::buttonColourId, key },
        { juce::TextButton::textColourOffId, ink },
        { juce::TooltipWindow::backgroundColourId, chassis },
        { juce::TooltipWindow::textColourId, ink },
        { juce::TooltipWindow::outlineColourId, edgeLo },
    };
    for (const auto& [id, colour] : table)
        setColour (id, colour);
}

juce::Font BrovikLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return kit::label (15.0f); }
juce::Font BrovikLookAndFeel::getAlertWindowTitleFont() { return kit::label (18.0f); }
juce::Font BrovikLookAndFeel::getAlertWindowMessageFont() { return kit::label (16.0f); }
juce::Font BrovikLookAndFeel::getPopupMenuFont() { return kit::label (16.0f); }

void BrovikLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    kit::drawKnob (g, juce::Rectangle<int> (x, y, width, height).toFloat(), sliderPosProportional, rotaryStartAngle,
                   rotaryEndAngle, slider.isMouseOverOrDragging(), slider.isEnabled(),
                   (bool) slider.getProperties()["bipolar"]);
}
} // namespace brovik

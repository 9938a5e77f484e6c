#pragma once
// The window's look-and-feel: recolours the framework's menus, alert windows, text editors,
// buttons and tooltips with the kit's palette and fonts, and draws rotary sliders as kit knobs.
// One instance is owned by the editor; detach it before the editor's children are destroyed.

#include <juce_gui_basics/juce_gui_basics.h>

namespace brovik
{
class BrovikLookAndFeel : public juce::LookAndFeel_V4
{
public:
    BrovikLookAndFeel();

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getPopupMenuFont() override;

    // Hover follows the mouse or a drag; the face is greyed when the slider or a parent is
    // disabled; the slider's "bipolar" property adds the centre mark.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrovikLookAndFeel)
};
} // namespace brovik

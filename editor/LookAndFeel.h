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

    // Dialogs in the window's own look: a square panel face, keys for the buttons (a lit lamp on
    // the one Return presses), the name field a readout screen underlined in the accent colour
    // while it has the focus, and the focus mark on a key reached with Tab.
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    // Tooltips as a small panel with square corners (every pixel painted), in the label font.
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    // Hover follows the mouse or a drag; the face is greyed when the slider or a parent is
    // disabled; the slider's "bipolar" property adds the centre mark. The slider of a BKnob
    // whose face its owner draws beneath it (BKnob::faceIsBehind) draws only its pointer.
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrovikLookAndFeel)
};
} // namespace brovik

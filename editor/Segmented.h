#pragma once
// A row of mutually exclusive segments bound to one choice parameter (LIVE, MODE, KEY).
// Up to six items draw as lamp keys; seven or more as compact keys with a lamp strip.
// A click is one complete change gesture; there is no drag. Message thread only.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace brovik
{
class Segmented : public juce::Component, public juce::SettableTooltipClient
{
public:
    Segmented();

    // Geometry for the current size and items.
    juce::Rectangle<float> segmentArea() const;
    float gap() const;
    juce::Rectangle<float> segmentBounds (int index) const;
    // The segment a mouse x selects, 0 … items.size() − 1 (clamped; gaps go to the neighbours).
    int indexAt (float x) const;
    // The parameter's current choice, −1 when unbound.
    int currentIndex() const;
    // Repaints when the choice differs from the one last drawn (host automation shows this way).
    void refresh();

    void paint (juce::Graphics& g) override;
    // With the keyboard focus (from the keyboard only), Left and Right choose the neighbouring
    // segment: one change gesture per press.
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
    // Reads as a combo box: the title, the current segment's caption as its value.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // Sets the choice as one change gesture.
    void choose (int index);
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    bool titleLeft = false;                      // title beside the segments instead of above
    juce::RangedAudioParameter* param = nullptr; // owned by the processor
    juce::StringArray items;
    juce::String title;
    int hover = -1;

private:
    int shownIndex = -2; // the choice the last refresh saw
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Segmented)
};
} // namespace brovik

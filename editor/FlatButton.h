#pragma once
// The window's flat key, in one of three styles: a lamp key (the default), a glyph key
// (`glyph` non-zero: a small square key with an icon) or a drop-down field (`dropdown`:
// an orange upper-case readout on a dark screen with a down arrow). Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/VisualKit.h"

namespace brovik
{
class FlatButton : public juce::Button
{
public:
    enum Glyph
    {
        noGlyph = 0,
        previousGlyph = 1, // left-pointing triangle
        nextGlyph = 2,     // right-pointing triangle
        saveGlyph = 3,     // disk
        menuGlyph = 4      // three bars
    };

    explicit FlatButton (const juce::String& buttonText = {});

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    // Space and Return press the key (once it has the keyboard focus, which only the keyboard
    // gives it: a click leaves the focus where it is).
    bool keyPressed (const juce::KeyPress& key) override;
    // A drop-down field reads as a combo box with its text as the value; other keys as buttons
    // (toggle buttons when they latch), named by their title or else their text.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // Only its identity matters: theme::sib lights a red lamp, anything else an orange one.
    juce::Colour accent = theme::violet;
    bool dropdown = false;
    int glyph = noGlyph;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlatButton)
};
} // namespace brovik

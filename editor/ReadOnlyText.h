#pragma once
// The value a screen reader reads from a control that shows text it cannot be typed into.
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brovik
{
class ReadOnlyText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyText (std::function<juce::String()> textToRead) : text (std::move (textToRead)) {}
    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};
} // namespace brovik

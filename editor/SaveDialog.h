#pragma once
// The "Save preset" window: a name field proposing the current preset's name and the Save /
// Cancel buttons. Built here, shown by the editor. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace brovik::savedialog
{
inline const char* const fieldName = "name";
inline constexpr int saveResult = 1;

// The look is set before the name field is added, so that the field takes its text colour.
// Once shown, the name field has the keyboard focus with the proposed name selected and the
// caret at its end; Return saves, Escape cancels.
std::unique_ptr<juce::AlertWindow> create (const juce::String& proposedName, juce::Component* associated,
                                           juce::LookAndFeel* look = nullptr);

// The typed text, empty when the window has no name field.
juce::String typedName (juce::AlertWindow& window);
} // namespace brovik::savedialog

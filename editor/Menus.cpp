/*
 * Builds the main and scale menus and the About box from the values passed in, and opens a folder
 * in the desktop's file manager. Nothing is kept between calls: the caller shows what it gets and
 * acts on the chosen id.
 */
#include "editor/Menus.h"

#include "pax/Engine.h"

#if JUCE_MAC
#include <juce_gui_extra/juce_gui_extra.h>
#endif

namespace brovik::menus
{
juce::PopupMenu mainMenu (bool canDeleteCurrent, bool hasClip, bool pitchCurveShown)
{
    juce::PopupMenu m;
    m.addItem (deleteUserPreset, "Delete this user preset", canDeleteCurrent);
    m.addItem (resetToInit, "Reset to Init");
    m.addSeparator();
    m.addItem (exportMelody, "Export Melody as MIDI", hasClip);
    m.addItem (detectKey, "Detect Key", hasClip);
    m.addItem (showPitchCurve, "Show Pitch Curve", true, pitchCurveShown);
    m.addSeparator();
    m.addItem (about, aboutTitle);
    return m;
}

juce::String aboutMessage()
{
    return juce::StringArray{ "Brovik Pax Free",
                              "Pitch and formant shifter for one voice.",
                              "",
                              "Made for monophonic vocals (one voice at a time).",
                              "TRANSPOSE, QUANTIZE (key + scale), ROBOT, MIDI.",
                              "FORMANT moves the character of the voice independently of the pitch.",
                              "",
                              "Version 1.2.0" }
        .joinIntoString ("\n");
}

std::unique_ptr<juce::AlertWindow> aboutBox (juce::Component* associated)
{
    auto w =
        std::make_unique<juce::AlertWindow> (aboutTitle, aboutMessage(), juce::MessageBoxIconType::NoIcon, associated);
    // Return and Escape both press OK and give the result 1. The Return shortcut also lights the
    // lamp on this key in BrovikLookAndFeel.
    w->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    return w;
}

juce::PopupMenu scaleMenu (int currentScale)
{
    juce::PopupMenu m;
    // Ids are shifted by one because a PopupMenu reports 0 when it is dismissed, so scale 0 could
    // not be told from no choice.
    for (int i = 0; i < 8; ++i)
        m.addItem (i + 1, pax::scaleName (i), true, currentScale == i);
    return m;
}

std::unique_ptr<juce::ChildProcess> showFolder (const juce::File& folder, const juce::String& opener)
{
    folder.createDirectory();
    // Tests the outcome rather than the result of the creation, which covers a folder that already
    // existed as well as a path taken by a file.
    if (!folder.isDirectory())
        return nullptr;
#if JUCE_MAC || JUCE_WINDOWS
    juce::ignoreUnused (opener);
    folder.startAsProcess();
    // There is no child to collect here, so null does not mean failure on these platforms.
    return nullptr;
#else
    auto child = std::make_unique<juce::ChildProcess>();
    // The 0 asks for none of the program's output to be captured.
    if (!child->start (juce::StringArray{ opener, folder.getFullPathName() }, 0))
        return nullptr;
    return child;
#endif
}
} // namespace brovik::menus

#pragma once
// The editor's menus built as plain PopupMenus (shown by the editor), the About text and the
// platform actions behind them. Building a menu shows nothing, so the items can be checked
// without a display. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace brovik
{
class PaxPresets;

namespace menus
{
    // Main menu (behind the menu key).
    enum MainItem
    {
        deleteUserPreset = 1,
        resetToInit = 2,
        about = 3,
        exportMelody = 4,
        detectKey = 5,
        showPitchCurve = 6
    };
    // The melody items are enabled when a clip exists; "Show Pitch Curve" is ticked while shown.
    juce::PopupMenu mainMenu (bool canDeleteCurrent, bool hasClip = false, bool pitchCurveShown = false);

    // The About box: title and message.
    inline const char* const aboutTitle = "About Brovik Pax";
    juce::String aboutMessage();
    // The About box with its one OK button (needs a display to be built).
    std::unique_ptr<juce::AlertWindow> aboutBox (juce::Component* associated);

    // Scale menu: ids 1 … 8 for the scales 0 … 7, the current one ticked.
    juce::PopupMenu scaleMenu (int currentScale);
    inline constexpr int scaleMenuMinimumWidth = 140;

    // Preset menu: Init at the top, one sub-menu per category, then saving and the folder.
    // Entry ids are index + 1.
    inline constexpr int presetSaveAs = 10001;
    inline constexpr int presetOpenFolder = 10002;
    inline constexpr int presetLastEntryId = 10000;
    juce::PopupMenu presetMenu (const PaxPresets& presets);

    // Creates `folder` if needed and asks the desktop's file manager to show it. No shell
    // is involved: the path reaches the file manager as one argument, whatever it holds.
    // Failures are silent. The started process is returned so its exit can be collected;
    // `opener` is the program that gets the folder (the desktop's own by default).
    std::unique_ptr<juce::ChildProcess> showFolder (const juce::File& folder, const juce::String& opener = "xdg-open");
} // namespace menus
} // namespace brovik

#pragma once
// The plug-in window, 640 × 716: header with the preset field, the clip display, the
// transport row, MODE, the pitch section around the note display, the mode panel, the output
// row and the status line. It keeps no lasting state: a 30 Hz tick polls the processor.
// Message thread only; the processor's cross-thread values are read as atomics.

#include <juce_audio_processors/juce_audio_processors.h>

#include "clip/ClipDisplay.h"
#include "clip/ListenWatchdog.h"
#include "editor/Controls.h"
#include "editor/LookAndFeel.h"
#include "editor/NoteDisplay.h"
#include "editor/StatusLine.h"
#include "editor/UserSettings.h"

#include <functional>

namespace brovik
{
class BrovikPaxProcessor;

inline const juce::Colour formantCol{ 0xFFFF7A2F };

class BrovikPaxEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit BrovikPaxEditor (BrovikPaxProcessor& p);
    ~BrovikPaxEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // Shows, hides and places the controls of the current mode's panel.
    void layoutMode();

    void timerCallback() override { tick(); }
    // One status tick at the time `clock` gives: mirrors the processor into the controls,
    // feeds the note display and the clip display, runs the LISTEN watchdog.
    void tick();

    void showMainMenu();
    void showScaleMenu();
    void showPresetMenu();
    void savePresetDialog();

    // What a chosen menu item does; 0 (dismissed) does nothing.
    void mainMenuChosen (int id);
    void scaleMenuChosen (int id);
    void presetMenuChosen (int id);
    // The save dialog confirmed with this typed text.
    void saveChosen (const juce::String& typed);
    void showAbout();
    // "Show Pitch Curve": switches the clip display's pitch curve and remembers it for the user.
    void togglePitchCurve();

    // Click actions.
    void captureClicked();
    void listenClicked();
    void loopClicked();

    // A status-line text shown for durationMs ("!" in front marks a warning).
    void setMessage (const juce::String& text, juce::uint32 durationMs);
    // The status line as it would be drawn now.
    StatusText statusText() const;
    juce::String latencyText() const;
    juce::String modeHelpText() const;

    // A callback for an asynchronous menu that does nothing once the editor is gone or when
    // the menu was dismissed.
    static std::function<void (int)> guarded (BrovikPaxEditor* editor, void (BrovikPaxEditor::*action) (int));

    // The millisecond counter; tests drive it by hand.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    BrovikPaxProcessor& processor;
    BrovikLookAndFeel lookAndFeel;

    FlatButton presetName{ "Init" };
    FlatButton prevPreset{ {} };
    FlatButton nextPreset{ {} };
    FlatButton savePreset{ {} };
    FlatButton menuButton{ {} };
    ClipDisplay clipDisplay;
    FlatButton captureButton{ "CAPTURE" };
    FlatButton listenButton{ "LISTEN" };
    FlatButton loopButton{ "LOOP" };
    Segmented liveSelector;
    Segmented modeSelector;
    BKnob pitchKnob;
    BKnob formantKnob;
    NoteDisplay noteDisplay;
    FlatButton linkButton{ "LINK" };
    Segmented keySelector;
    FlatButton scaleButton{ "Chromatic" };
    BKnob retuneKnob, noteKnob, glideKnob;
    BKnob fineKnob, mixKnob, driveKnob, toneKnob, widthKnob, outputKnob;
    FlatButton doubleButton{ "DOUBLE" };
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> linkAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> doubleAttachment;

    int lastClipVersion = -1;
    int lastMode = -1;
    // LISTEN's fall-back to the computer's output: its baseline, start time and flags.
    ListenWatchdog listenWatchdog;
    juce::TooltipWindow tooltipWindow{ this, 600 };
    StatusMessage message;
    UserSettings userSettings;

    // The file manager started by "Open presets folder", kept until it has exited.
    std::unique_ptr<juce::ChildProcess> folderOpener;

private:
    // Shows a dialog drawn with this window's look, owned by the modal machinery.
    void showDialog (std::unique_ptr<juce::AlertWindow> window, juce::ModalComponentManager::Callback* done);
    juce::Array<juce::Component::SafePointer<juce::Component>> openDialogs;
    int currentMode() const;
    std::shared_ptr<const ClipView> currentClip() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrovikPaxEditor)
};
} // namespace brovik

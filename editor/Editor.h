#pragma once
// The plug-in window, 640 × 716: header with the preset field, the clip display, the
// transport row, MODE, the pitch section around the note display, the mode panel, the output
// row and the status line. It keeps no lasting state: a 30 Hz tick polls the processor.
// Message thread only; the processor's cross-thread values are read as atomics.

#include <juce_audio_processors/juce_audio_processors.h>

#include "clip/ClipDisplay.h"
#include "clip/ListenWatchdog.h"
#include "editor/Controls.h"
#include "editor/LayerCache.h"
#include "editor/LookAndFeel.h"
#include "editor/NoteDisplay.h"
#include "editor/StatusLine.h"
#include "editor/UserSettings.h"

#include <array>
#include <functional>
#include <optional>
#include <vector>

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
    // Tab from the window itself enters its controls; Escape on a control gives the focus back
    // to the window.
    bool keyPressed (const juce::KeyPress& key) override;
    // Shows, hides and places the controls of the current mode's panel.
    void layoutMode();

    // The status tick runs 30 times a second. While the window is on screen it rides on the
    // display's refresh, which wakes the message thread anyway, and this timer only checks
    // four times a second that refreshes still arrive; without them it ticks by itself.
    void timerCallback() override;
    // One status tick at the time `clock` gives: mirrors the processor into the controls,
    // feeds the note display and the clip display, runs the LISTEN watchdog.
    void tick();
    // No more ticks but those called by hand (tests).
    void stopTicking();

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
    // The status line as it would be drawn now, and what it is chosen from.
    StatusText statusText() const;
    StatusInputs statusInputs() const;
    // Whether two sets of inputs choose the same status line.
    static bool sameStatus (const StatusInputs& a, const StatusInputs& b);
    juce::String latencyText() const;
    juce::String modeHelpText() const;
    static juce::String helpTextFor (pax::Mode mode);

    // A callback for an asynchronous menu that does nothing once the editor is gone or when
    // the menu was dismissed.
    static std::function<void (int)> guarded (BrovikPaxEditor* editor, void (BrovikPaxEditor::*action) (int));

    // The millisecond counter; tests drive it by hand.
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    BrovikPaxProcessor& processor;
    // The parameter values the tick and the paint read (owned by the processor's state).
    std::atomic<float>* const modeValue;
    std::atomic<float>* const scaleValue;
    std::atomic<float>* const linkValue;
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
    std::optional<pax::Mode> lastMode;
    // LISTEN's fall-back to the computer's output: its baseline, start time and flags.
    ListenWatchdog listenWatchdog;
    // The tooltip window (600 ms before a tip shows) exists only while the pointer is over the
    // window: it polls the pointer several times a second, and so does the desktop for it.
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    juce::TooltipWindow& tooltips();
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    StatusMessage message;
    UserSettings userSettings;

    // The file manager started by "Open presets folder", kept until it has exited.
    std::unique_ptr<juce::ChildProcess> folderOpener;

private:
    void displayRefreshed();
    bool ticking = true;
    double nextTickMs = 0.0;        // when the next tick from the display's refresh is due
    juce::uint32 lastRefreshMs = 0; // when the display last refreshed the window
    juce::VBlankAttachment refresh; // set up last, taken down first

    // Focus order, titles for the accessibility layer, and the window's own part in it.
    void setUpKeyboard();

    // What the window paints beneath its controls, apart from the status line: the panel face,
    // the emblem and wordmark, the rules, the latency readout, the LINK connectors and the mode
    // panel's texts. Drawn into `panel` once and again only when one of these changes.
    struct KnobFace
    {
        const BKnob* knob;
        juce::Rectangle<int> bounds;
        bool operator== (const KnobFace& o) const { return knob == o.knob && bounds == o.bounds; }
    };
    struct PanelState
    {
        std::optional<pax::Mode> mode;
        bool linked = false;
        juce::String latency;
        juce::Rectangle<int> bounds, linkBounds;
        std::vector<KnobFace> knobFaces; // the knobs drawn without see-through, with their faces
        bool operator== (const PanelState& o) const
        {
            return mode == o.mode && linked == o.linked && latency == o.latency && bounds == o.bounds
                   && linkBounds == o.linkBounds && knobFaces == o.knobFaces;
        }
        bool operator!= (const PanelState& o) const { return !(*this == o); }
    };
    PanelState panelState() const;
    std::array<const BKnob*, 11> knobs() const;
    void paintPanel (juce::Graphics& g, const PanelState& state);
    juce::Rectangle<int> statusArea() const { return { 0, getHeight() - 30, getWidth(), 30 }; }
    juce::Rectangle<int> latencyArea() const { return { 300, 236, juce::jmax (0, getWidth() - 334), 14 }; }
    LayerCache panel;
    PanelState panelDrawn;
    // What the last tick asked to be drawn; a tick repaints only what differs.
    bool linkedShown = false;
    juce::String latencyShown;
    StatusInputs statusShown;

    // Shows a dialog drawn with this window's look, owned by the modal machinery.
    void showDialog (std::unique_ptr<juce::AlertWindow> window, juce::ModalComponentManager::Callback* done);
    juce::Array<juce::Component::SafePointer<juce::Component>> openDialogs;
    pax::Mode currentMode() const;
    std::shared_ptr<const ClipView> currentClip() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrovikPaxEditor)
};
} // namespace brovik

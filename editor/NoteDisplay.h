#pragma once
// The orange readout between PITCH and FORMANT: the sung note with its cents, the note the
// voice is moved to, a ±50 cent meter and a line summarising the mode. It owns no timer:
// the editor's 30 Hz tick calls update(). Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/LayerCache.h"
#include "plugin/Parameters.h"

#include <array>
#include <atomic>

namespace brovik
{
class BrovikPaxProcessor;

class NoteDisplay : public juce::Component
{
public:
    explicit NoteDisplay (BrovikPaxProcessor* p);

    // Pulls the processor's display values, smooths them and repaints what they changed.
    void update (juce::uint32 now);
    // The smoothing step itself, on given display values.
    void update (bool pitchValid, float detected, float target, juce::uint32 now);

    void paint (juce::Graphics& g) override;
    // Reads as text: "IN A4 +12¢, OUT A4, A MIN. PENTA" (dashes while no voice is heard).
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    juce::String readout() const;

    // "C4", "A#-1": nearest note name and octave; octaves count down through negative notes.
    static juce::String noteText (float note);
    // The header's input text: "A4 +12¢" while active, an em dash otherwise.
    juce::String inputText() const;
    // The big output note, or an em dash.
    juce::String outputText() const;
    // A note's deviation from its nearest semitone, clamped to the meter's ±0.5.
    static float meterOffset (float note);
    // The bottom line for the current parameter values and whether it is drawn at full colour.
    juce::String modeLine() const;
    bool modeLineLit() const;

    BrovikPaxProcessor* processor = nullptr;
    float shownIn = 0.0f;
    float shownOut = 0.0f;
    bool active = false;
    juce::uint32 lastSeenMs = 0;

private:
    // What the mode line is made from: mode, pitch, formant, key, scale, robotNote (in this
    // order) and the held MIDI note.
    static inline const std::array<const juce::String*, 6> kModeParams{ &pids::mode, &pids::pitch, &pids::formant,
                                                                        &pids::key,  &pids::scale, &pids::robotNote };
    struct ModeInputs
    {
        std::array<float, 6> values{};
        int heldMidiNote = -1;
        bool operator== (const ModeInputs& o) const { return values == o.values && heldMidiNote == o.heldMidiNote; }
    };
    ModeInputs modeInputs() const;
    std::array<std::atomic<float>*, 6> modeParams{}; // owned by the processor's state

    // What the readout shows: compared with the last update's to repaint only the texts and
    // marker strips that change.
    struct Look
    {
        bool active = false;
        juce::String in, out;
        ModeInputs mode;
        float inX = 0.0f, outX = 0.0f; // left edges of the two meter markers
    };
    Look look() const;
    void repaintChanges();
    juce::Rectangle<int> inMarker (float x) const;
    juce::Rectangle<int> outMarker (float x) const;
    // The meter's geometry for the current width.
    float meterWidth() const { return juce::jmax (0.0f, (float) getWidth() - 8.0f) - 36.0f; }
    float meterCentre() const { return 4.0f + juce::jmax (0.0f, (float) getWidth() - 8.0f) / 2.0f; }
    void paintScreen (juce::Graphics& g) const;

    LayerCache screen; // frame, headers, meter scale
    Look shown;
};
} // namespace brovik

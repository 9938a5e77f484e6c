#pragma once
// The editor's one-line status bar: which text it shows, in which colour, and the transient
// message channel other parts of the editor report results through. Plain logic, message
// thread only; the editor's timer and paint drive it.

#include <juce_core/juce_core.h>

#include <cstdint>

#include "pax/Engine.h"

namespace brovik
{
// The separator of composed readouts: two spaces, a middle dot, two spaces.
inline const juce::String dot = juce::String::fromUTF8 ("  \xc2\xb7  ");

// A text shown until a time on the 32-bit millisecond counter. Comparisons use the signed
// difference so that they stay right across the counter's wrap (about every 49.7 days).
struct StatusMessage
{
    juce::String text;
    uint32_t untilMs = 0;

    void set (const juce::String& newText, uint32_t now, uint32_t durationMs)
    {
        text = newText;
        untilMs = now + durationMs;
    }
    bool showing (uint32_t now) const { return text.isNotEmpty() && (int32_t) (untilMs - now) > 0; }
    // Forgets an expired text, so that a wrap of the counter can never bring it back.
    void expire (uint32_t now)
    {
        if (text.isNotEmpty() && !showing (now))
            text.clear();
    }
};

// Everything the status rules look at, copied from the processor and the editor.
struct StatusInputs
{
    uint32_t now = 0;
    StatusMessage message;
    bool capturing = false; // a capture is running
    bool previewPlaying = false;
    bool directActive = false;
    bool hasRegion = false;     // a snapshot exists and its processed region holds samples
    juce::String positionLabel; // of that snapshot
    int64_t timeInSamples = -1; // of that snapshot
    bool hostPlaying = false;
    pax::Mode mode = pax::Mode::transpose;
    int heldMidiNote = -1;
    juce::String presetName{ "Init" };
};

struct StatusText
{
    juce::String text; // as drawn: warning marks removed, upper-cased
    bool warning = false;
};

// The first rule that applies wins: a fresh message, capturing, direct LISTEN, a region
// ready to drag, MIDI waiting for notes, then the preset name with the reset hint.
juce::String chooseStatus (const StatusInputs& in);

// Turns a chosen text into what is drawn: a leading "!" marks a warning (drawn red).
StatusText presentStatus (const juce::String& chosen);

// The platform's wording of the direct-output line.
juce::String directListeningText();
} // namespace brovik

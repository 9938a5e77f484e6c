#pragma once
// What the editor does with the melody of the published render (message thread): writes it as
// a MIDI file into the render folder, and sets KEY and SCALE to the key it is sung in. Both
// use the notes the worker transcribed beforehand, so neither waits for an analysis.

#include "clip/MidiFileOut.h"
#include "plugin/ClipView.h"

#include <juce_core/juce_core.h>

namespace brovik
{
class BrovikPaxProcessor;

namespace melodyactions
{
    // "<preset> Melody <yyyy-mm-dd HH-MM-SS>", legal as a file name, without the extension.
    juce::String fileStem (const juce::String& presetName, juce::Time now);

    // How the view's clip samples become file time. The whole clip keeps the session's bars and
    // beats (120 bpm from the clip's start without a host position); a region's file starts
    // at the region's first sample, as its audio file does.
    melody::MidiTiming timingOf (const ClipView& view, bool fromRegionStart);

    struct Result
    {
        juce::File file; // the file written; empty when nothing was
        juce::String status;
    };

    // The melody of the whole clip (or of the selected region) as a new MIDI file in the render
    // folder. The status says what happened.
    Result exportMelody (BrovikPaxProcessor& processor, bool regionOnly, juce::Time now = juce::Time::getCurrentTime());

    // Detects the key of the clip's melody and sets KEY and SCALE to it as one host gesture;
    // changes nothing when there are too few notes. Returns the status line's text.
    juce::String applyDetectedKey (BrovikPaxProcessor& processor);
} // namespace melodyactions
} // namespace brovik

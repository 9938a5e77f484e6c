#pragma once
// What the command line asks of the plug-in, checked once against a processor's parameters
// and preset list, then applied to every processor that renders a file.
// Message thread only (as every other call into a processor's parameters and presets).

#include "MidiNotes.h"
#include "Options.h"
#include "ParameterText.h"

#include "plugin/Processor.h"

namespace paxrender
{
struct RenderSettings
{
    int presetIndex = -1; // -1: none
    std::vector<Setting> values;
    MidiNotes midi;
    bool hasMidi = false;
    int channels = 0; // 0: from the input and the settings
    int block = 512;
    double bpm = 120.0;
    bool keepLatency = false;
    bool strict = false;
};

// Resolves the preset, the --set values and the MIDI file. On failure returns false with
// `error` set and `exitCode` 2 (a bad command line) or 1 (an unreadable MIDI file).
// `notes` collects warnings that do not stop the render.
bool resolveSettings (const Options& options, brovik::BrovikPaxProcessor& reference, RenderSettings& settings,
                      juce::String& error, int& exitCode, juce::StringArray& notes);

// The preset, then the values, as a user would set them in the plug-in.
void applySettings (const RenderSettings& settings, brovik::BrovikPaxProcessor& processor);

// Output channels for an input of `inputChannels` with the settings applied to `processor`.
int outputChannels (const RenderSettings& settings, brovik::BrovikPaxProcessor& processor, int inputChannels);
} // namespace paxrender

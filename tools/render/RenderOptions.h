#pragma once
// Command line of pax-render: parsing and validation, kept apart from the rendering so
// that every rule can be checked without running a render.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace paxrender
{
struct Setting
{
    juce::String id;
    float value = 0.0f; // real units (choice index for choices)
};

struct Options
{
    juce::File input, output, midiFile;
    juce::Array<Setting> settings;
    juce::String preset;
    int block = 512;
    double bpm = 120.0;
    bool keepLatency = false;
    bool listParams = false;
    bool listPresets = false;
    bool quiet = false;
};

struct ParseResult
{
    std::optional<Options> options;
    juce::String error; // set when options is empty
    int exitCode = 0;   // 2 for a usage error
};

// Parses the arguments (without the program name). Parameter IDs and values are checked
// against the processor's parameter state.
ParseResult parse (const juce::StringArray& args, const juce::AudioProcessorValueTreeState& apvts);

// Converts "ID=VALUE" text for one parameter: real units, or a choice's name.
std::optional<Setting> parseSetting (const juce::String& text, const juce::AudioProcessorValueTreeState& apvts,
                                     juce::String& error);

juce::String usage();
} // namespace paxrender

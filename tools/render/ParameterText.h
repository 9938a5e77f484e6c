#pragma once
// --set ID=VALUE and --list-params, read from the plug-in's own parameter objects: their
// ranges, steps, choices and text functions. A value is a number in the parameter's own
// units or any text the parameter shows; one it cannot hold is refused, never rounded.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace paxrender
{
struct Setting
{
    juce::String id;
    float value = 0.0f; // in the parameter's own units (a choice's index, 0/1 for a switch)
};

// Converts "ID=VALUE". On failure returns nothing and sets `error` to a sentence that says
// what the parameter takes.
std::optional<Setting> parseSetting (const juce::String& text, const juce::AudioProcessorValueTreeState& apvts,
                                     juce::String& error);

// The table --list-params prints: one line per parameter in layout order.
juce::String parameterTable (const juce::AudioProcessorValueTreeState& apvts);
} // namespace paxrender

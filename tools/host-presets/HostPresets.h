#pragma once
// The factory presets in the forms hosts list them: LV2 presets (pset:Preset with the
// plug-in's state and its port values, in the bundle, in a bank per category) and VST3 preset
// files (.vstpreset, one per preset). Each carries the state the plug-in's own preset menu makes
// of that preset: the sixteen parameters it sets (LIVE stays as it is), the preset's name,
// unmodified.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace brovik::hostpresets
{
struct Preset
{
    juce::String category;
    juce::String name;
    std::map<juce::String, float> values; // parameter ID -> value in its own units
    juce::MemoryBlock state;              // the plug-in's state blob
};

// The 48 factory presets, each with its state (message thread; makes a processor).
std::vector<Preset> factoryPresets();

// The Turtle of the bundle's presets.ttl, and the lines its manifest.ttl takes for them.
juce::String lv2PresetsTurtle (const std::vector<Preset>& presets, const juce::String& pluginUri);
juce::String lv2ManifestEntries (const std::vector<Preset>& presets, const juce::String& pluginUri);
// The URI of a preset in the bundle.
juce::String lv2PresetUri (const Preset& preset, const juce::String& pluginUri);

// The name hosts list a preset by: its category first, so that the hosts' menus, which sort by
// name (Ardour's do), list the presets by category ("PITCH - Octave Up").
juce::String hostName (const Preset& preset);

// A .vstpreset file holding `state` as the component state of the class `classId` (32 hex digits).
juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& state, const juce::String& classId);
// The plug-in's VST3 component class ID, as hosts write it.
juce::String vst3ClassId();
// Where a preset's file goes inside the plug-in's VST3 preset folder (directly: hosts do not look
// into sub-folders): "CATEGORY - Name.vstpreset".
juce::File vst3PresetPath (const juce::File& folder, const Preset& preset);
// The user's VST3 preset folder for this plug-in (~/.vst3/presets/Brovik/Brovik Pax Free).
juce::File vst3UserPresetFolder();
} // namespace brovik::hostpresets

#pragma once
// Reading and writing single user preset files, and listing them in a folder. No state; the
// preset list calls these on the message thread.

#include "presets/PaxPresets.h"

#include <optional>

namespace brovik::presetfile
{
// The preset files directly inside `folder` (no sub-folders), ordered by full path ignoring
// case. A missing folder gives none.
juce::Array<juce::File> list (const juce::File& folder);

// A user entry for `file`; nothing when it is not a regular file (after following links) of at
// most 64 KB, cannot be read or does not parse as XML. Values that are not finite are left out.
std::optional<PaxPresets::Entry> read (const juce::File& file);

// The document of a user preset: "name", then the plain values of `ids` in their order.
std::unique_ptr<juce::XmlElement>
makeDocument (const juce::String& name, const juce::AudioProcessorValueTreeState& state, const juce::StringArray& ids);

// Writes `xml` to a temporary file next to `target` and moves it over `target`, so that a
// failure at any step leaves an existing `target` as it was.
bool write (const juce::XmlElement& xml, const juce::File& target);
} // namespace brovik::presetfile

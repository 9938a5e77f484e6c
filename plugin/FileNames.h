#pragma once
// File names that fit the file system: at most 255 bytes in UTF-8 for the name itself.

#include <juce_core/juce_core.h>

namespace brovik::filename
{
constexpr int kMaxBytes = 255;

// The longest start of text that takes at most maxBytes in UTF-8, cut between two characters
// and without trailing white space.
juce::String cutToBytes (const juce::String& text, int maxBytes);
} // namespace brovik::filename

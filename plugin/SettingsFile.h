#pragma once
// The Standalone's settings file (audio device, window, the last session's state), checked before
// JUCE reads it: JUCE 7.0.5 parses it at start with its XML parser, which recurses once per level
// of nesting (a file nested 200,000 deep crashed every start), and allocates whatever size the
// saved state's base-64 text declares. A damaged file is moved aside, so that the program starts
// with default settings and the user learns where the old file went.

#include <juce_data_structures/juce_data_structures.h>

namespace brovik::settings
{
// Why `file` must not be given to JUCE: empty when it is missing or fine to read.
juce::String problemWith (const juce::File& file);

// Moves a damaged file aside (next to it, ".damaged" added) and returns the message for the user;
// empty when there was nothing to do.
juce::String moveAsideIfDamaged (const juce::File& file);

// The Standalone's own settings file: where JUCE's Standalone application keeps it.
juce::File standaloneFile (const juce::String& applicationName);

// A message for the user, left by the start-up check until the program can show it.
void leaveNotice (const juce::String& text);
juce::String takeNotice();
// Shows a notice left by the start-up check, once the program's window can take one.
void showNoticeWhenReady();
} // namespace brovik::settings

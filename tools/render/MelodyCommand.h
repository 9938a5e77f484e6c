#pragma once
// pax-render's melody commands: the notes sung in a file, without rendering it.
//
//   pax-render IN [--melody OUT.mid] [--melody-csv OUT.csv] [--detect-key] [--bpm X] [--quiet]
//
// --melody writes a standard MIDI file (type 0, 480 ticks per quarter note) at --bpm (default
// 120) in 4/4 from the file's start; --melody-csv one line per note: start and end in seconds,
// MIDI note, cents from it, velocity; --detect-key prints the key, the scale and the confidence
// (tab-separated). Exit status 2 for a bad command line, 1 for an unreadable input or an
// unwritable output (no partial file is left), 3 when there are too few notes to tell a key.

#include <juce_core/juce_core.h>

#include <optional>

namespace paxrender
{
struct MelodyOptions
{
    juce::File input, midiOut, csvOut;
    bool detectKey = false;
    double bpm = 120.0;
    bool quiet = false;
};

// True when the arguments ask for a melody command (any of its three options appears).
bool isMelodyCommand (const juce::StringArray& args);

// The melody command line; empty with `error` set when it is not one.
std::optional<MelodyOptions> parseMelody (const juce::StringArray& args, juce::String& error);

// Runs parsed options: reads the input, transcribes it, writes and prints what they ask for.
// Returns the exit status.
int runMelody (const MelodyOptions& options);

// Parses and runs the command; returns the exit status.
int melodyMain (const juce::StringArray& args);
} // namespace paxrender

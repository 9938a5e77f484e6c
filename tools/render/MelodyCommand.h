#pragma once
// pax-render's melody commands: the notes sung in a file, without rendering it.
//
//   pax-render IN [--melody OUT.mid] [--melody-csv OUT.csv] [--detect-key] [--bpm X] [--quiet]
//
// --melody writes a standard MIDI file (type 0, 480 ticks per quarter note) at --bpm (default
// 120) in 4/4 from the file's start; --melody-csv one line per note: start and end in seconds,
// MIDI note, cents from it, velocity; --detect-key prints the key, the scale and the confidence
// (tab-separated). The input is read as far as it holds audio, and the outputs are written as
// the renders' are (a checked temporary file, moved over a regular file only). Exit status 2
// for a bad command line or an output that must not be replaced, 1 for an unreadable input or
// an unwritable output (no partial file is left), 3 when there are too few notes to tell a key.

#include <juce_core/juce_core.h>

namespace paxrender
{
struct MelodyOptions
{
    juce::String input, midiOut, csvOut; // as given; empty: not asked for
    bool detectKey = false;
    double bpm = 120.0;
    bool quiet = false;
};

// Reads the input, transcribes it, writes and prints what the options ask for. Returns the
// exit status.
int runMelody (const MelodyOptions& options);
} // namespace paxrender

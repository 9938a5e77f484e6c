#pragma once
// The note-on and note-off events of a standard MIDI file, in seconds, for --midi.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace paxrender
{
struct TimedNote
{
    double seconds = 0.0;
    juce::MidiMessage message;
};

struct MidiNotes
{
    std::vector<TimedNote> notes; // in time order
    bool hasTempo = false;        // the file sets its own tempo
};

// Reads every track of `file`. A file with musical time and no tempo event plays at `bpm`
// (a standard MIDI file without a tempo is otherwise taken as 120). Returns false when the
// file cannot be read.
bool readMidiNotes (const juce::File& file, double bpm, MidiNotes& out, juce::String& error);

// The events at the sample positions of `rate`, in time order.
struct SampleNote
{
    juce::int64 sample = 0;
    juce::MidiMessage message;
};
std::vector<SampleNote> atRate (const MidiNotes& notes, double rate);
} // namespace paxrender

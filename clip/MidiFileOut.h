#pragma once
// A melody as a standard MIDI file: type 0, 480 ticks per quarter note, one track holding the
// tempo, the time signature and the notes on channel 1. Any thread.

#include "clip/Melody.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace brovik::melody
{
inline constexpr int kTicksPerQuarter = 480;

// How clip samples become file time.
struct MidiTiming
{
    double sampleRate = 48000.0;
    double bpm = 120.0;              // limited to 20 … 400, as the clip display's grid
    int timeSigNumerator = 4;        // 1 … 64
    int timeSigDenominator = 4;      // a power of two, 1 … 64
    double quarterAtClipStart = 0.0; // file position (quarter notes) of the clip's first sample

    // The tick of a clip sample; never before the file's start.
    int64_t tickOf (int64_t sample) const;
};

// The file's bytes; without notes it holds the tempo and the meter only.
juce::MemoryBlock midiFileBytes (const std::vector<Note>& notes, const MidiTiming& timing);

// Writes the bytes as a new file; false (and no file left behind) when anything fails or a file
// of that name exists already.
bool writeNewFile (const juce::File& file, const juce::MemoryBlock& bytes);
} // namespace brovik::melody

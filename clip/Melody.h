#pragma once
// The melody of a sung take as notes: where each starts and ends, its semitone, how far the
// voice sat from that semitone, and how loud it was. Plain C++, any thread.
//
// A note starts where a voiced stretch starts or where the pitch moves to another semitone and
// settles there; it ends where the voicing ends or the next note starts. Vibrato and slides
// within a note do not split it, a slide between two held notes gives those two notes and
// none of the semitones it passes, and no note is shorter than 40 ms.
//
// A note's pitch is the median of the pitch it holds (scoops, falls and turns hardly count),
// rounded to its semitone; a note sung between two semitones (25 cents or more from the
// nearest) takes the one a hard chromatic QUANTIZE holds the voice on for longer, so that the
// melody names the notes the tuned take sings.

#include "clip/PitchTrack.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace brovik::melody
{
struct Note
{
    int64_t start = 0; // clip samples, [start, end)
    int64_t end = 0;
    int note = 60;      // MIDI note number
    float cents = 0.0f; // median distance of the sung pitch from `note`, limited to -50 … 50
    int velocity = 100; // 1 … 127, from the note's level

    bool operator== (const Note& o) const
    {
        return start == o.start && end == o.end && note == o.note && cents == o.cents && velocity == o.velocity;
    }
};

inline constexpr double kShortestNoteSeconds = 0.04;

// The notes of a track, in time order and not overlapping; velocities are left at 100.
std::vector<Note> segment (const PitchTrack& track);

// The semitone a hard chromatic QUANTIZE (retune 0) puts each frame of the track on: the
// nearest, kept while the voice stays within 0.62 semitone of it, afresh after every frame
// without a pitch (0 there).
std::vector<int> hardTuned (const PitchTrack& track);

// Velocity of each note from the RMS level of the audio under it: -60 dBFS gives 1, 0 dBFS 127.
void setVelocities (std::vector<Note>& notes, const float* left, const float* right, int64_t numSamples);

// The melody of a recording: its notes and the rate their positions count in.
struct Transcription
{
    double sampleRate = 48000.0;
    std::vector<Note> notes;
};

// Pitch track, notes and velocities of one or two channels (right may be null). Returns an
// empty transcription when `stale` stops the analysis (see trackPitch).
Transcription transcribe (const float* left, const float* right, int64_t numSamples, double sampleRate,
                          const std::function<bool()>& stale = {});

// The notes that sound inside [from, to), cut to it; what is left of a cut note must still last
// 40 ms. Positions stay counted from the clip's start.
std::vector<Note> notesWithin (const std::vector<Note>& notes, int64_t from, int64_t to, double sampleRate);
} // namespace brovik::melody

#pragma once
// The key and scale a melody is sung in, for QUANTIZE: the tonic and mode whose key profile
// best matches how long each pitch class sounds, then the scale of that mode (among the eight
// of the scale table) whose notes cover the most of the sung time, ties going to the scale with
// fewer notes. Plain C++, any thread.

#include "clip/Melody.h"

#include <string>
#include <vector>

namespace brovik::melody
{
struct KeyGuess
{
    bool found = false;      // false: too few notes to tell
    int key = 0;             // tonic pitch class, 0 = C
    bool minor = false;      // the mode whose profile matched
    int scale = 1;           // index into pax::scaleMasks
    double confidence = 0.0; // 0 … 1: how clearly this key beats the other 23
    double coverage = 0.0;   // share of the sung time on notes of the chosen scale
};

// At least this many notes on at least this many pitch classes are needed to tell a key.
inline constexpr int kFewestNotesForKey = 5;
inline constexpr int kFewestPitchClassesForKey = 3;

KeyGuess detectKey (const std::vector<Note>& notes);

// "C", "C#", … "B", as the KEY selector names them.
std::string keyName (int pitchClass);
} // namespace brovik::melody

/*
 * Builds the built-in presets as complete sets of plain parameter values. buildFactory is a table
 * of add calls, and each call turns one row into an Entry that starts from the defaults and then
 * takes the row's own values. The entries share one list with the user presets, factory ones
 * first; load later clamps each value to its parameter's range. Order matters: the calls set the
 * indices, and menuGroups opens a new group whenever the category changes, so rows of one category
 * must stay together.
 */
#include "presets/PaxPresets.h"

#include "plugin/Parameters.h"

namespace brovik
{
// Names and ids go unchecked: selectByName and indexOf stop at the first match, so a repeated name
// hides the later entry, and load skips an id that has no parameter.
void PaxPresets::add (const char* category, const char* name,
                      std::initializer_list<std::pair<juce::String, float>> values)
{
    Entry entry;
    entry.category = category;
    entry.name = name;
    entry.factory = true;
    // Every factory preset sets all parameters but "live": what its row leaves out is Init.
    for (const auto& row : pids::table())
        if (row.id != pids::live)
            entry.values[row.id] = row.defaultValue;
    // Runs after the defaults so that the row wins: "Octave Up" ends with pitch 12 and formant 1,
    // and loading it after "Demon" puts drive back from 35 to its default.
    for (const auto& [id, value] : values)
        entry.values[id] = value;

    // userStart takes no lock itself, so its count of leading factory entries and the insert at
    // that position must share this one.
    const juce::ScopedLock sl (lock);
    entries.insert (entries.begin() + userStart(), std::move (entry));
}

void PaxPresets::buildFactory()
{
    using namespace pids;
    const auto& link = pids::link; // not the POSIX function
    // The MODE parameter's values, by the engine's names.
    constexpr auto quantize = (float) pax::Mode::quantize;
    constexpr auto robot = (float) pax::Mode::robot;
    constexpr auto midi = (float) pax::Mode::midi;

    // Must stay first and keep its name: deleteCurrent falls back to index 0, and currentName
    // returns "Init" when no entry is current.
    add ("INIT", "Init", {});

    // Pitch counts semitones: 1 is a half step, -7 a fifth down, 12 an octave up.
    add ("PITCH", "Half Step Up", { { pitch, 1 } });
    add ("PITCH", "Whole Step Down", { { pitch, -2 } });
    add ("PITCH", "Ad-lib +3", { { pitch, 3 } });
    add ("PITCH", "Ad-lib +5", { { pitch, 5 }, { formant, 0.5f } });
    add ("PITCH", "Low Fifth", { { pitch, -7 } });
    add ("PITCH", "Octave Up", { { pitch, 12 }, { formant, 1 } });
    add ("PITCH", "Octave Down", { { pitch, -12 }, { formant, -1 } });

    add ("FORMANT", "Bigger", { { formant, -2 } });
    add ("FORMANT", "Giant", { { formant, -5 }, { tone, -10 } });
    add ("FORMANT", "Smaller", { { formant, 2 } });
    add ("FORMANT", "Tiny", { { formant, 5 } });
    add ("FORMANT", "Baby Voice", { { pitch, 5 }, { formant, 4 } });
    add ("FORMANT", "Villain", { { pitch, -4 }, { formant, -4 }, { drive, 15 } });
    add ("FORMANT", "Gender Up", { { pitch, 4 }, { formant, 3 } });
    add ("FORMANT", "Gender Down", { { pitch, -4 }, { formant, -3 } });
    add ("FORMANT", "Alien", { { pitch, 7 }, { formant, -6 } });

    add ("CHIPMUNK", "Chipmunk Soul", { { pitch, 5 }, { link, 1 } });
    add ("CHIPMUNK", "Chipmunk", { { pitch, 7 }, { link, 1 } });
    add ("CHIPMUNK", "Helium", { { pitch, 12 }, { link, 1 } });
    add ("CHIPMUNK", "Slowed", { { pitch, -3 }, { link, 1 }, { tone, -15 } });
    add ("CHIPMUNK", "Chopped & Screwed", { { pitch, -6 }, { link, 1 }, { tone, -25 } });

    // Key counts semitones up from C, so 9 is A. The "Hard" rows leave retune at its default.
    add ("TUNE", "Hard Tune A Minor", { { mode, quantize }, { key, 9 }, { scale, 2 } });
    add ("TUNE", "Hard Tune C Major", { { mode, quantize }, { key, 0 }, { scale, 1 } });
    add ("TUNE", "Trap Tune A Min Penta", { { mode, quantize }, { key, 9 }, { scale, 5 } });
    add ("TUNE", "Hard Tune Chromatic", { { mode, quantize }, { scale, 0 } });
    add ("TUNE", "Natural Tune", { { mode, quantize }, { scale, 0 }, { retune, 35 } });
    add ("TUNE", "Soft Tune", { { mode, quantize }, { scale, 0 }, { retune, 65 } });
    add ("TUNE", "Tuned Octave Down", { { mode, quantize }, { key, 9 }, { scale, 2 }, { pitch, -12 } });
    add ("TUNE", "Tuned Crunch",
         { { mode, quantize }, { key, 9 }, { scale, 2 }, { drive, 35 }, { tone, 20 }, { output, -1 } });

    // Notes are MIDI numbers with 60 as C4, so 48 is C3 and 45 is A2.
    add ("ROBOT", "Robot C3", { { mode, robot }, { robotNote, 48 }, { glide, 0 } });
    add ("ROBOT", "Robot A2 Deep", { { mode, robot }, { robotNote, 45 }, { formant, -3 }, { glide, 0 } });
    add ("ROBOT", "Monotone Glide", { { mode, robot }, { robotNote, 52 }, { glide, 25 } });
    add ("ROBOT", "Robot Crunch",
         { { mode, robot }, { robotNote, 50 }, { drive, 45 }, { tone, 25 }, { output, -1.5f } });
    add ("ROBOT", "Radio Robot", { { mode, robot }, { robotNote, 55 }, { tone, 60 }, { drive, 30 }, { output, 1 } });

    add ("DOUBLE", "Thick Double", { { fine, 12 }, { dbl, 1 }, { width, 100 } });
    add ("DOUBLE", "Octave Double", { { pitch, 12 }, { dbl, 1 }, { width, 80 }, { mix, 75 }, { output, 2 } });
    add ("DOUBLE", "Low Double", { { pitch, -12 }, { dbl, 1 }, { width, 70 }, { mix, 70 }, { output, 2 } });
    add ("DOUBLE", "Fifth Harmony", { { pitch, 7 }, { mix, 50 }, { output, 3 } });
    add ("DOUBLE", "Minor Third Harmony", { { pitch, 3 }, { mix, 45 }, { output, 3 } });
    add ("DOUBLE", "Octave Stack", { { pitch, -12 }, { mix, 50 }, { output, 3 } });

    add ("FX", "Demon", { { pitch, -12 }, { formant, -3 }, { drive, 35 }, { tone, -30 } });
    add ("FX", "Phone Pitch", { { pitch, 2 }, { tone, 70 }, { drive, 30 }, { output, 3 } });
    add ("FX", "Distorted Ad-lib", { { pitch, 5 }, { drive, 60 }, { output, -4 } });
    add ("FX", "Dark Whisper", { { pitch, -3 }, { formant, -2 }, { tone, -60 } });

    // Glide 0 is written out because a row without it gets the table's default.
    add ("MIDI", "MIDI Hard", { { mode, midi }, { glide, 0 } });
    add ("MIDI", "MIDI Glide", { { mode, midi }, { glide, 40 } });
    add ("MIDI", "MIDI Octave Down", { { mode, midi }, { pitch, -12 }, { glide, 10 } });
}
} // namespace brovik

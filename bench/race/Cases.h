#pragma once
// The settings raced, and what each should do to a given voice: the expected output pitch
// at every input sample (known exactly from the voice's contour), the pitch ratio a peer
// needs to do the same, the note list of MIDI mode.

#include "SungVoices.h"

#include <pax/Engine.h>

#include <cstdint>
#include <string>
#include <vector>

namespace race
{
enum class Kind
{
    transpose,
    tune,
    formant,
    robot,
    midi
};

struct Case
{
    std::string id;
    Kind kind;
    double semitones = 0.0; // transpose (and the MIDI transpose)
    double formant = 0.0;   // formant shift in semitones (with a transpose: on top of it, as a preset sets it)
};

// A note event at an absolute input sample.
struct NoteEvent
{
    int64_t sample;
    int note;
    bool on;
};

// One case applied to one clip.
struct Job
{
    const Case* cas = nullptr;
    const Clip* clip = nullptr;
    pax::Params params;
    std::vector<NoteEvent> events; // sorted by sample
    std::vector<double> expectHz;  // expected output pitch per input sample, 0 where unvoiced
    std::vector<float> ratio;      // expected / input pitch per input sample, 1 where unvoiced
    bool fixedRatio = true;        // a plain pitch shift: one ratio for the whole clip
    double constantRatio = 1.0;
    double formantScale = 1.0;
    // True for input samples whose surroundings (the given half-width plus 30 ms) are voiced
    // and free of jumps in the expected pitch. Prefix counts of unscorable samples.
    std::vector<int32_t> badPrefix;
    bool scorable (int64_t centre, int64_t halfWidth) const;
};

std::vector<Case> raceCases();
Job makeJob (const Case& c, const Clip& clip);

// The case can be done by a plain pitch shifter with one ratio.
inline bool isPlainShift (const Case& c) { return c.kind == Kind::transpose; }
} // namespace race

#pragma once
// Sung test voices with an exactly known pitch contour, made by additive synthesis: every
// harmonic of the contour's fundamental below 0.45 of the rate, weighted by a glottal tilt
// and the vowel's formant resonances. Deterministic; plain C++.

#include <string>
#include <vector>

namespace race
{
enum class Vowel
{
    a,
    e,
    i,
    o,
    u
};

// One stretch of the melody: the note (fractional MIDI) slides linearly from startNote to
// endNote; vibrato is added on top. startNote <= 0 is a breath gap (no voicing).
struct Segment
{
    double seconds;
    double startNote;
    double endNote;
    double vibratoHz = 0.0;
    double vibratoCents = 0.0;
    Vowel vowel = Vowel::a;
};

struct Clip
{
    std::string name; // "male" or "female"
    double rate = 48000.0;
    std::vector<float> samples;
    std::vector<double> f0;    // true fundamental at each sample in Hz, 0 in gaps
    int robotNote = 0;         // the note ROBOT sings for this voice; 0: the phrase's own choice
    double edgeSeconds = 0.03; // frames this close (plus half a tracker window) to a gap are not scored
    double seconds() const { return (double) samples.size() / rate; }
};

// The two phrases of the race (about 16 s each), rendered at the given rate. With a shift
// (semitones) and a formant scale they are what a perfect pitch or formant shifter would
// make of them: the same melody moved, the vowels' resonances kept or scaled.
// With sungHz (one entry per sample of the unshifted phrase), the phrase is sung at that pitch
// wherever it is voiced and the entry is above 0: what a perfect pitch corrector returns.
// The melodies of the two phrases, as the voices sing them (unshifted).
std::vector<Segment> maleMelody();
std::vector<Segment> femaleMelody();

// The notes a melody sings, moved by `shift` semitones: every held segment is a note (neighbours
// on one semitone are one note), a slide between two held notes splits where it passes half-way
// between them, a breath ends a note. Times in seconds, as rendered at `rate`.
struct SungNote
{
    double start, end;
    int note;
};
std::vector<SungNote> sungNotes (const std::vector<Segment>& melody, double rate, double shift = 0.0);

Clip maleVoice (double rate, double shift = 0.0, double formantScale = 1.0,
                const std::vector<double>* sungHz = nullptr);
Clip femaleVoice (double rate, double shift = 0.0, double formantScale = 1.0,
                  const std::vector<double>* sungHz = nullptr);

Clip renderVoice (const std::string& name, const std::vector<Segment>& melody, bool female, double rate,
                  double shift = 0.0, double formantScale = 1.0, const std::vector<double>* sungHz = nullptr);

double noteToHz (double note);
double hzToNote (double hz);
} // namespace race

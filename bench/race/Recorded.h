#pragma once
// The race on recorded voices (the corpus scripts/fetch-voices.sh fetches): every contestant
// over every voice and case, scored against the input's own pitch (aubio on the input, voiced
// frames only) mapped through the case. Per voice: the share of voiced frames within 25 cents,
// octave and harmonic-ratio errors and their longest run, both by aubio's tracker on the output
// and by the tracker-free band check; the output level against the input; the change of the
// harmonic-to-noise ratio.

#include "Race.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace race
{
struct RecordedVoiceClip
{
    Clip clip; // the voice, with the reference pitch per sample in f0
    std::string kind, sex, reference;
    int referenceFrames = 0;             // frames aubio read on the input (before the voicing checks)
    int voicedFrames = 0;                // frames kept as voiced
    double medianHz = 0.0;               // of the voiced frames
    std::vector<float> referenceSamples; // the clean voice the pitch was read on (this voice, or its reference)
};

// Loads the corpus at one rate and reads every voice's reference pitch. Voices whose names
// start with one of `only` are kept (all when empty). Empty with the reason when the corpus is
// missing.
std::vector<RecordedVoiceClip> loadRecordedVoices (const std::string& folder, double rate,
                                                   const std::vector<std::string>& only, std::string& error);

std::vector<Case> recordedCases();

struct RecordedFigures
{
    int frames = 0;        // scored frames (voiced on the input, away from its edges, read right on the input)
    int unreadable = 0;    // frames voiced on the input where the tracker misreads the input itself
    double within25 = 0.0; // share of scored frames read within 25 cents by aubio
    int octave = 0, harmonic = 0, missing = 0;
    double errorShare = 0.0; // (octave + harmonic) / frames
    double runMs = 0.0;      // longest run of octave or harmonic frames (aubio)
    int judged = 0;          // scored frames whose input passes the band check at its own pitch
    int bandLow = 0, bandHigh = 0, bandWeak = 0, bandNone = 0;
    double bandErrorShare = 0.0; // (low + high) / judged
    double bandRunMs = 0.0;
    double levelDb = 0.0;     // median over scored frames of output minus input level (40 ms RMS)
    double levelP5Db = 0.0;   // its 5th percentile: the deepest drops
    double hnrChangeDb = 0.0; // median over judged frames of output minus input harmonic-to-noise
};

struct RecordedRow
{
    double rate = 0.0;
    std::string caseId, voice, engine;
    RecordedFigures f;
    double delayMs = 0.0;
};

// One error frame, for the engine's developers to find.
struct ErrorFrame
{
    double rate = 0.0;
    std::string caseId, engine, voice;
    double seconds = 0.0, expected = 0.0, read = 0.0, inputHz = 0.0;
    std::string aubio, band;
    double inputRead = 0.0;   // the same tracker on the input at the same frame
    std::string inputVerdict; // that reading against the input's own pitch
    std::string track;        // the contestant's own pitch track there, where it shows one
};

struct RecordedOptions
{
    std::vector<std::string> cases;   // case ids to run (all when empty)
    std::vector<std::string> engines; // contestant names (all when empty)
    int threads = 4;
};

// Contestants are made per task (each runs on its own thread).
struct ContestantMaker
{
    std::string name;
    std::function<std::unique_ptr<Shifter>()> make;
};

void runRecorded (const std::vector<RecordedVoiceClip>& voices, const std::vector<ContestantMaker>& contestants,
                  const RecordedOptions& options, std::vector<RecordedRow>& rows, std::vector<ErrorFrame>& errors);
} // namespace race

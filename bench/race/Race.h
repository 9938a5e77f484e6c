#pragma once
// Runs one contestant over every clip of a case: CPU time of the processing loop (median of
// several runs, each on a fresh stream) and the measurements of the first run's output.

#include "Measures.h"
#include "Shifters.h"

#include <string>
#include <vector>

namespace race
{
struct Row
{
    double rate = 0.0;
    std::string caseId;
    std::string engine;
    double cpuPerSecond = 0.0; // thread CPU seconds per second of audio, median of runs
    std::vector<double> cpuRuns;
    PitchSummary pitch;
    double envelopeDistanceDb = 0.0;      // median over voiced frames
    double envelopeShift = 0.0;           // semitones, mean output envelope against mean input envelope
    double latencyReported = 0.0;         // samples
    double latencyMeasured = 0.0;         // samples, amplitude envelopes cross-correlated, mean over the clips
    double pitchDelay = 0.0;              // samples, the alignment that fits the expected pitch contour best
    std::vector<PitchFrame> grossFrames;  // frames more than 150 cents off or without a pitch
    std::vector<PitchFrame> scoredFrames; // every scored frame (kept for the recorded voices)
    // Octave-error frames where the ideal resynthesis of the same case misreads as well
    // (see sharedWithIdeal); -1 where the case has no ideal row.
    int octaveErrorsSharedWithIdeal = -1;
};

// Whether the ideal's tracker reading went grossly wrong on the same clip within a quarter of
// the tracker's window of the frame: there the voice itself, not the shifter, misleads it.
bool sharedWithIdeal (const PitchFrame& frame, const Row& ideal);
// Counts the row's octave-error frames shared with the ideal's row.
int countSharedWithIdeal (const Row& row, const Row& ideal);

double threadSeconds();

// alignAt: the delay to score the pitch at (samples); NaN to search for the best fit. The
// expected pitch of QUANTIZE, ROBOT and MIDI is flat between note changes, which leaves the
// fit undetermined, so those take the delay found for the contestant's plain shifts.
// With outputs, each job's output stream (first run) is kept there, with the delay it was
// scored at (samples). lowestHz as for trackPitch.
struct Output
{
    std::vector<float> samples;
    double delay = 0.0;
};
Row runContestant (Shifter& s, const std::vector<Job>& jobs, int runs, double alignAt,
                   std::vector<Output>* outputs = nullptr, double lowestHz = 0.0);

// The tracker run on the input itself: how far the measuring stick can be trusted.
Row trackerBaseline (const std::vector<Job>& jobs);

struct RenderTiming
{
    std::string setting;
    double wallSeconds = 0.0; // median of runs
    double cpuSeconds = 0.0;
};

// The render worker's job: a fresh engine over a 30 s stereo clip in 512-sample chunks,
// with the latency's worth of silence in front and as much output dropped.
RenderTiming timeRender (const std::vector<float>& clip, double rate, const pax::Params& p, const std::string& setting,
                         int runs);
} // namespace race

#pragma once
// Measurements of an output against the input and the expected pitch, independent of the
// engine: output pitch by aubio's YIN, spectral envelopes by cepstral smoothing (own FFT),
// delay by cross-correlating the amplitude envelopes.

#include "Cases.h"

#include <mutex>
#include <string>
#include <vector>

namespace race
{
// Where a scored frame lies (clip, input sample) and what the tracker read there.
struct PitchFrame
{
    std::string clip;
    double at = 0.0;                    // input sample the reading belongs to
    double expected = 0.0, found = 0.0; // Hz; found is 0 where the tracker found no pitch
    double window = 0.0;                // the tracker's window, samples
    double cents = 0.0;
};

// Pitch errors of scored frames, in cents (NaN where the tracker found no pitch), pooled
// over clips, and the frames that went grossly wrong (more than 150 cents off, or no pitch).
struct PitchFrames
{
    std::vector<double> cents;
    std::vector<PitchFrame> gross;
    std::vector<PitchFrame> all; // every scored frame, in time order per clip
};

// |error| within 150 cents of a non-zero multiple of 1200.
bool isOctaveError (double cents);

struct PitchSummary
{
    int frames = 0;
    double shareWithin25 = 0.0; // of all scored frames
    double medianCents = 0.0;   // of |error| where a pitch was found
    double p95Cents = 0.0;
    int octaveErrors = 0; // |error| within 150 cents of a non-zero multiple of 1200
    int missing = 0;      // scored frames where the tracker found no pitch
};

// Tracks the output and compares it with the expected pitch per input sample (the job's, or
// the input's own for the tracker's baseline). The output is lined up with the input by the
// delay, within searchSeconds around `around`, that fits the expected pitch contour best; that
// delay (samples) is returned.
// lowestHz sets the tracker's window (four periods of it); 0 takes the lowest expected pitch.
double trackPitch (const std::vector<float>& out, const Job& job, const std::vector<double>& expectHz, double around,
                   double searchSeconds, PitchFrames& into, double lowestHz = 0.0);

// aubio plans its transforms with FFTW, whose planner must not run on two threads at once:
// hold this while making or deleting an aubio object.
std::mutex& aubioPlanLock();
PitchSummary summarise (const PitchFrames& frames);

// Spectral envelopes of voiced frames, input against the aligned output.
struct EnvelopeFrames
{
    std::vector<double> distanceDb;    // per frame
    std::vector<double> sumIn, sumOut; // summed cepstral envelopes (dB) on a log-frequency grid
    int count = 0;
    // Harmonic-peak envelopes (dB between the harmonics, interpolated in log frequency),
    // summed with their coverage on the same grid: the shift is estimated on these, which
    // unlike a cepstral envelope are not smoothed by a fixed width in Hz.
    std::vector<double> harmonicIn, harmonicOut, coverIn, coverOut;
};

void compareEnvelopes (const std::vector<float>& out, const Job& job, double delay, EnvelopeFrames& into);
double medianDistance (const EnvelopeFrames& e);
// The shift in semitones of the mean output envelope against the mean input envelope.
double envelopeShift (const EnvelopeFrames& e);

// Delay of out against in, in samples, by the peak of the cross-correlation of their
// amplitude envelopes (-0.25 s .. maxSeconds).
double measureDelay (const std::vector<float>& in, const std::vector<float>& out, double rate, double maxSeconds = 1.0);

double median (std::vector<double> v);
double percentile (std::vector<double> v, double p);
} // namespace race

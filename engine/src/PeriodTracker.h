#pragma once
// Chooses the pitch period of each detector frame among several candidates (the dips of its
// difference curve), by the cheapest path through the frames just before it and those that
// follow it: a dip costs its depth, a longer period a little more than a shorter one (a
// signal periodic in T is periodic in 2T and 3T too), and a change of period between
// neighbouring frames the square of its size in octaves. A frame's choice is made once the
// caller has added the frames it may look ahead to; what was chosen before it holds it only a
// little, so a reading that went wrong is left as soon as the frames around it disagree, while
// a brief disagreement (a creaky pulse, an onset) does not move a steady one.
// Used by Analysis on the audio thread; prepare() allocates, nothing else does.

#include "RecordRing.h"

#include <cstdint>
#include <vector>

namespace pax::detail
{
struct PeriodCandidate
{
    float lag = 0.0f;    // detector samples, refined between the samples
    float value = 1.0f;  // the difference curve at the dip, 0 = perfectly periodic
    float octave = 0.0f; // log2 of lag
    float cost = 0.0f;   // what the candidate costs a path on its own (PeriodTracker::costOf)
};

struct DetectorFrame
{
    static constexpr int maxCandidates = 8;
    int64_t position = 0; // input sample at the centre of the frame
    float rms = 0.0f;
    float levelLimit = 0.0f; // the voicing level limit when the frame was analysed
    float best = 1.0f;       // the deepest dip's value
    bool voiceable = false;  // loud and periodic enough to be voiced at all
    int count = 0;
    PeriodCandidate candidates[maxCandidates];
};

// The dips of curve[minLag .. maxLag - 1] (curve has maxLag + 2 entries), cheapest first (by
// costOf), at most maxCandidates of them, none shallower than a limit and none that does not
// stand out of the curve around it; frame.best is the deepest.
void collectCandidates (const float* curve, int minLag, int maxLag, DetectorFrame& frame);

class PeriodTracker
{
public:
    static constexpr int capacity = 64;

    void prepare();

    // What a candidate costs a path on its own: its depth (by difference and by ratio), and a
    // little for a longer period. Set by collectCandidates.
    static float costOf (const PeriodCandidate& c);

    // A new frame, newer than every frame added before.
    void add (const DetectorFrame& frame);

    // Frames added and not yet decided.
    int pending() const { return frames.size() - decided; }
    const DetectorFrame& oldestPending() const { return frames[decided]; }
    // Pending frame i (0 = the oldest), i < pending().
    const DetectorFrame& pendingFrame (int i) const { return frames[decided + i]; }

    // The choice for the oldest pending frame: the cheapest path through the frames before it
    // and at most `ahead` frames after it, held a little to previousLag (detector samples; 0
    // or less: nothing to hold to), among its candidates no longer than longestLag. Returns the
    // chosen candidate's index, or -1 for none. The frame stays pending until commit().
    int choose (int ahead, float previousLag, float longestLag);
    void commit();

private:
    RecordRing<DetectorFrame> frames;
    int decided = 0;                 // frames[0 .. decided) are decided
    static constexpr int behind = 8; // decided frames the path is also laid through
    std::vector<float> cost;         // per frame in view, per state: the cheapest path there
    std::vector<float> backward;     // and the cheapest on from there to the newest frame in view
};
} // namespace pax::detail

#pragma once
// Tells when the host's playback begins afresh: it starts playing from a stop, or its position
// jumps while it plays (a locate, a loop going round). From such a block on, the live engine
// starts without history, so that what a host plays or exports is a function of its input from
// the start of playback, the same on every pass. Continuous playback never counts. Audio thread.

#include "plugin/HostPosition.h"

namespace brovik
{
class TransportWatch
{
public:
    // Call once per block with the block's position; true when this block begins afresh.
    bool startsAfresh (const HostPosition& pos, int numSamples, double sampleRate);

private:
    bool wasPlaying = false;
    int64_t expectedSample = -1; // where the next block starts when playback goes on; -1 unknown
    bool expectPpq = false;
    double expectedPpq = 0.0;
    double lastPpqAdvance = 0.0;
    int64_t lastSample = -1; // this block's positions, to tell one that stands still
    double lastPpq = 0.0;
};
} // namespace brovik

#include "plugin/TransportWatch.h"

#include <algorithm>
#include <cmath>

namespace brovik
{
bool TransportWatch::startsAfresh (const HostPosition& pos, int numSamples, double sampleRate)
{
    bool afresh = false;
    if (pos.playing && !wasPlaying)
    {
        afresh = true;
    }
    else if (pos.playing)
    {
        // A jump moves a position somewhere else than where playback goes on. One that stands
        // still while the other goes on is playback going on: Ardour's pre-roll holds the sample
        // position at 0 while the musical one runs up to it; some hosts never move the musical one.
        const bool sampleKnown = pos.timeInSamples >= 0 && expectedSample >= 0;
        const bool ppqKnown = pos.hasPpq && expectPpq;
        const bool sampleGoesOn = pos.timeInSamples == expectedSample;
        const bool sampleStill = pos.timeInSamples == lastSample;
        // A tempo change within a block moves the musical position by less than the block's own
        // advance; a locate moves it further.
        const double tolerance = std::max (1.0e-3, lastPpqAdvance);
        const bool ppqGoesOn = std::abs (pos.ppq - expectedPpq) <= tolerance;
        const bool ppqStill = pos.ppq == lastPpq;
        const bool sampleJumped = sampleKnown && !sampleGoesOn && !(sampleStill && ppqKnown && ppqGoesOn);
        const bool ppqJumped = ppqKnown && !ppqGoesOn && !(ppqStill && sampleKnown && sampleGoesOn);
        afresh = sampleJumped || ppqJumped;
    }

    wasPlaying = pos.playing;
    expectedSample = pos.playing && pos.timeInSamples >= 0 ? pos.timeInSamples + numSamples : -1;
    expectPpq = pos.playing && pos.hasPpq && sampleRate > 0.0;
    lastPpqAdvance = expectPpq ? (double) numSamples * pos.bpm / (60.0 * sampleRate) : 0.0;
    expectedPpq = pos.ppq + lastPpqAdvance;
    lastSample = pos.timeInSamples;
    lastPpq = pos.ppq;
    return afresh;
}
} // namespace brovik

/*
 * Sorts a pitch reading by its distance in cents from the expected pitch, and measures how long
 * errors last in a series of frames. The two functions share no state.
 */
#include "PitchErrors.h"

#include <algorithm>
#include <cmath>

namespace paxtest
{
ReadingVerdict classifyReading (double foundHz, double expectedHz)
{
    // Written as negations so that NaN counts as missing too, and the logarithm sees positive
    // values.
    if (!(foundHz > 0.0) || !(expectedHz > 0.0))
        return ReadingVerdict::missing;
    const double c = 1200.0 * std::log2 (foundHz / expectedHz);
    if (std::abs (c) <= 25.0)
        return ReadingVerdict::within25;
    auto near = [c] (double ratio) { return std::abs (c - 1200.0 * std::log2 (ratio)) <= 100.0; };
    for (double r : { 2.0, 4.0, 0.5, 0.25 })
        if (near (r))
            return ReadingVerdict::octave;
    for (double r : { 3.0, 1.5, 2.0 / 3.0, 1.0 / 3.0, 6.0, 1.0 / 6.0 })
        if (near (r))
            return ReadingVerdict::harmonic;
    return ReadingVerdict::off;
}

double longestRun (const std::vector<std::pair<int64_t, bool>>& frames, int64_t hop, int64_t maxGap)
{
    double best = 0.0;
    bool inRun = false;
    int64_t first = 0, last = 0;
    for (const auto& [at, error] : frames)
    {
        // The old run closes before the current frame is looked at, so an error after too wide a
        // gap starts a new run at once.
        if (inRun && (!error || at - last > maxGap))
        {
            best = std::max (best, (double) (last - first + hop));
            inRun = false;
        }
        if (error)
        {
            if (!inRun)
                first = at;
            inRun = true;
            last = at;
        }
    }
    if (inRun)
        best = std::max (best, (double) (last - first + hop));
    return best;
}
} // namespace paxtest

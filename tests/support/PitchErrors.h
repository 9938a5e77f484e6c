#pragma once
// How a pitch tracker's reading of a frame relates to the pitch the frame should have, and the
// longest run of erroneous frames. Plain C++, no JUCE.

#include <cstdint>
#include <vector>

namespace paxtest
{
enum class ReadingVerdict
{
    within25, // within 25 cents
    off,      // further off, but not by an octave or a harmonic ratio
    octave,   // within 100 cents of 2, 4, 1/2 or 1/4 times the expected pitch
    harmonic, // within 100 cents of 3, 3/2, 2/3, 1/3, 6 or 1/6 times it
    missing   // the tracker found no pitch
};

ReadingVerdict classifyReading (double foundHz, double expectedHz);

// Scored frames in time order (sample positions) with whether each is an error; frames further
// apart than maxGap samples break a run. Returns the longest run in samples, from the first
// error frame's position to the last's plus one hop.
double longestRun (const std::vector<std::pair<int64_t, bool>>& frames, int64_t hop, int64_t maxGap);
} // namespace paxtest

#pragma once
// Note-level scoring of a transcription against the notes that were sung: a sung note is
// found when an unmatched transcribed note has its pitch, starts within 50 ms of it and ends
// within 20 % of its length or 50 ms, whichever is more. Plain C++.

#include <string>
#include <vector>

namespace paxtest
{
struct TimedNote
{
    double start = 0.0, end = 0.0; // seconds
    int note = 0;
};

struct NoteScore
{
    int sung = 0, transcribed = 0, found = 0;
    double precision() const { return transcribed > 0 ? (double) found / transcribed : 0.0; }
    double recall() const { return sung > 0 ? (double) found / sung : 0.0; }
    double fMeasure() const
    {
        const double p = precision(), r = recall();
        return p + r > 0.0 ? 2.0 * p * r / (p + r) : 0.0;
    }
};

NoteScore scoreNotes (const std::vector<TimedNote>& sung, const std::vector<TimedNote>& transcribed);

// Both lists side by side, for a failure message.
std::string describeNotes (const std::vector<TimedNote>& sung, const std::vector<TimedNote>& transcribed);
} // namespace paxtest

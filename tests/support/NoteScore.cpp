/*
 * Pairs sung notes with transcribed ones, one to one, and prints both lists as a table for a human
 * to compare. Sung notes choose in the order given, and a claimed transcribed note is out of reach
 * for later ones, so no note raises the found count twice.
 */
#include "NoteScore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace paxtest
{
NoteScore scoreNotes (const std::vector<TimedNote>& sung, const std::vector<TimedNote>& transcribed)
{
    NoteScore s;
    s.sung = (int) sung.size();
    s.transcribed = (int) transcribed.size();
    std::vector<bool> used (transcribed.size(), false);
    for (const auto& ref : sung)
    {
        // A 1 s note may end 0.2 s off; below 0.25 s the 50 ms floor applies.
        const double offsetTolerance = std::max (0.05, 0.2 * (ref.end - ref.start));
        int best = -1;
        for (size_t i = 0; i < transcribed.size(); ++i)
        {
            const auto& t = transcribed[i];
            if (used[i] || t.note != ref.note || std::abs (t.start - ref.start) > 0.05
                || std::abs (t.end - ref.end) > offsetTolerance)
                continue;
            // The nearest start wins; on a tie the strict comparison keeps the earlier index.
            if (best < 0 || std::abs (t.start - ref.start) < std::abs (transcribed[(size_t) best].start - ref.start))
                best = (int) i;
        }
        if (best >= 0)
        {
            used[(size_t) best] = true;
            ++s.found;
        }
    }
    return s;
}

std::string describeNotes (const std::vector<TimedNote>& sung, const std::vector<TimedNote>& transcribed)
{
    std::string out = "sung:\n";
    char line[96];
    for (const auto& n : sung)
    {
        std::snprintf (line, sizeof line, "  %8.3f %8.3f %4d\n", n.start, n.end, n.note);
        out += line;
    }
    out += "transcribed:\n";
    for (const auto& n : transcribed)
    {
        std::snprintf (line, sizeof line, "  %8.3f %8.3f %4d\n", n.start, n.end, n.note);
        out += line;
    }
    return out;
}
} // namespace paxtest

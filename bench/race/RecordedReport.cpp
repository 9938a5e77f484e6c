/*
 * Turns the measured rows of the recorded-voice race into goal verdicts, console tables, a
 * plain-text list of rows, a JSON record and a tab-separated list of error frames. judgeRecorded
 * comes first: its goals are handed to printRecorded and writeRecordedJson, which show the
 * verdicts without working them out again. The results are only read here, so the output functions
 * do not depend on one another. Rows are picked by rate, case id and engine name, compared
 * exactly, and a row with too few scored frames counts in neither the summaries nor the goals. The
 * number, JSON and goal formatting is shared with the report on generated voices.
 */
#include "RecordedReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace race
{
namespace
{
    // Both names are compared with RecordedRow::engine character for character. If a contestant is
    // renamed elsewhere and not here, its rows are no longer found and the goals read "not
    // measured".
    const char* kPax = "Brovik Pax";
    const char* kR3F = "Rubber Band R3 formant";
    const char* kGoalCases[] = { "+5", "-12", "+12" };
    // The first two limits are fractions, not percentages: 0.98 is 98 % of the scored frames and
    // 0.005 is half a percent. The run limit is in milliseconds, like runMs and bandRunMs.
    constexpr double kWithinGoal = 0.98, kErrorGoal = 0.005, kRunGoalMs = 20.0;
    // A voice with fewer scored frames in a case (short voiced stretches against the tracker's
    // window at a low expected pitch) is listed but left out of the summaries and the goals.
    constexpr int kMinFrames = 20;

    // Takes a fraction, so 0.9834 prints as 98.34%. A share that is not finite comes back from fmt
    // as a dash.
    std::string pct (double share) { return fmt ("%.2f%%", 100.0 * share); }

    // A linear search that returns the first match, or null when that contestant has no row for
    // the voice. The rate is compared as an exact double, so pass the value the rows carry, not a
    // recomputed one. The pointer goes into r.rows and lasts only as long as that vector is
    // unchanged.
    const RecordedRow* find (const RecordedResults& r, double rate, const std::string& c, const std::string& voice,
                             const std::string& engine)
    {
        for (const auto& row : r.rows)
            if (row.rate == rate && row.caseId == c && row.voice == voice && row.engine == engine)
                return &row;
        return nullptr;
    }

    // The two checks are not averaged: the worse one decides. With 0.2 % errors by aubio and 0.8 %
    // by the band check the voice stands at 0.8 % and fails the 0.5 % goal.
    double worstError (const RecordedFigures& f) { return std::max (f.errorShare, f.bandErrorShare); }
    double worstRun (const RecordedFigures& f) { return std::max (f.runMs, f.bandRunMs); }

    // Running totals for one case and one contestant at one rate. within, errors and bandErrors
    // hold shares multiplied by frame counts and become shares again only when divided at
    // printing.
    struct Summary
    {
        int voices = 0, frames = 0, judged = 0, unscored = 0;
        double within = 0.0, errors = 0.0, bandErrors = 0.0;
        // The starting values lie outside the range of a share (2.0 above it, -1.0 below it), so
        // the first voice added replaces them and gives its name.
        double worstWithin = 2.0, worstErr = -1.0, run = 0.0, bandRun = 0.0;
        std::string worstWithinVoice, worstErrVoice;
        std::vector<double> level, levelP5, hnr;
    };

    // The column widths repeat those in line(). A column added, removed or resized in one must
    // change in the other too, or the headings drift off their figures.
    std::string header()
    {
        char b[512];
        std::snprintf (b, sizeof b,
                       "%-13s %-24s %-24s %6s %6s %8s %5s %5s %5s %7s %6s %6s %5s %5s %5s %5s %7s %6s %6s %6s %6s",
                       "case", "voice", "engine", "frames", "unread", "in 25c", "oct", "harm", "miss", "err", "run ms",
                       "judged", "b low", "b hi", "b wk", "b no", "b err", "b run", "lvl dB", "lvl p5", "HNR d");
        return b;
    }

    // The strings made by pct and fmt are temporaries that live until the snprintf call has ended,
    // so their c_str() pointers are valid there. Keeping such a pointer in a variable before the
    // call would leave it dangling.
    std::string line (const RecordedRow& row)
    {
        const auto& f = row.f;
        char b[512];
        std::snprintf (b, sizeof b,
                       "%-13s %-24s %-24s %6d %6d %8s %5d %5d %5d %7s %6.0f %6d %5d %5d %5d %5d %7s %6.0f %6s %6s %6s",
                       row.caseId.c_str(), row.voice.c_str(), row.engine.c_str(), f.frames, f.unreadable,
                       pct (f.within25).c_str(), f.octave, f.harmonic, f.missing, pct (f.errorShare).c_str(), f.runMs,
                       f.judged, f.bandLow, f.bandHigh, f.bandWeak, f.bandNone, pct (f.bandErrorShare).c_str(),
                       f.bandRunMs, fmt ("%+.1f", f.levelDb).c_str(), fmt ("%+.1f", f.levelP5Db).c_str(),
                       fmt ("%+.1f", f.hnrChangeDb).c_str());
        return b;
    }
} // namespace

// Gives four goals for each rate and goal case, in a fixed order: pitch accuracy, error share,
// longest run, and the comparison with the peer. A combination without usable rows still gives its
// goals, marked unknown, so a gap in the measurement shows in the list.
std::vector<Goal> judgeRecorded (const RecordedResults& r)
{
    std::vector<Goal> goals;
    for (double rate : r.rates)
    {
        const std::string at = fmt ("%.1f kHz", rate / 1000.0);
        for (const char* c : kGoalCases)
        {
            std::vector<const RecordedRow*> pax;
            int unscored = 0;
            for (const auto& row : r.rows)
                if (row.rate == rate && row.caseId == c && row.engine == kPax)
                {
                    // A voice with 20 scored frames is judged; one with 19 is only counted, and
                    // that count is added to the measured text of the first three goals.
                    if (row.f.frames >= kMinFrames)
                        pax.push_back (&row);
                    else
                        ++unscored;
                }
            const std::string left =
                unscored > 0 ? "; " + std::to_string (unscored) + " with too few frames left out" : "";
            // Builds one goal over the voices in pax. met decides pass or fail for a voice, while
            // value only picks and prints the worst one; lowIsBad says which end of value is the
            // bad one. The lambda reads pax and left by reference, so both must be complete before
            // the first call.
            auto add = [&] (const std::string& what, auto value, auto met, const char* f, bool lowIsBad)
            {
                Goal g;
                g.what = at + " " + c + ": " + what;
                // Returning here also protects the code below, which dereferences worst and needs
                // at least one voice.
                if (pax.empty())
                {
                    g.known = false;
                    g.measured = "not measured";
                    goals.push_back (g);
                    return;
                }
                int ok = 0;
                const RecordedRow* worst = nullptr;
                for (const auto* row : pax)
                {
                    ok += met (*row) ? 1 : 0;
                    // The comparison is strict, so between equal voices the first in row order is
                    // named as the worst.
                    if (worst == nullptr || (lowIsBad ? value (*row) < value (*worst) : value (*row) > value (*worst)))
                        worst = row;
                }
                // One failing voice misses the goal: 11 passing out of 12 reads "11 of 12 voices"
                // and is not met.
                g.met = ok == (int) pax.size();
                g.measured = std::to_string (ok) + " of " + std::to_string (pax.size()) + " voices; worst "
                             + fmt (f, value (*worst)) + " (" + worst->voice + ")" + left;
                goals.push_back (g);
            };
            // The value is scaled to percent for the text, while the test works on the raw
            // fraction. A share of 0.97996 therefore prints as 98.00 % and still fails.
            add (
                ">= 98 % of voiced frames within 25 cents on every voice",
                [] (const RecordedRow& row) { return 100.0 * row.f.within25; },
                [] (const RecordedRow& row) { return row.f.within25 >= kWithinGoal; }, "%.2f %%", true);
            add (
                "octave/harmonic errors <= 0.5 % (aubio and band check) on every voice",
                [] (const RecordedRow& row) { return 100.0 * worstError (row.f); },
                [] (const RecordedRow& row) { return worstError (row.f) <= kErrorGoal; }, "%.2f %%", false);
            add (
                "no run of octave/harmonic errors longer than 20 ms on any voice",
                [] (const RecordedRow& row) { return worstRun (row.f); },
                [] (const RecordedRow& row) { return worstRun (row.f) <= kRunGoalMs; }, "%.0f ms", false);

            Goal g;
            g.what = at + " " + c + ": never worse than Rubber Band R3 with formants on the same voice";
            // Worse: fewer frames within 25 cents, or more octave/harmonic errors by either check.
            int compared = 0, worse = 0;
            std::string examples;
            for (const auto* row : pax)
            {
                const auto* peer = find (r, rate, c, row->voice, kR3F);
                // A voice the peer has no row for is left out of compared. With 12 voices here and
                // 10 peer rows the text says "of 10".
                if (peer == nullptr)
                    continue;
                ++compared;
                // There is no tolerance: a share lower by a single frame counts as worse, while
                // equal figures do not. Being better in one of the three figures does not make up
                // for another.
                const bool isWorse = row->f.within25 < peer->f.within25 || row->f.errorShare > peer->f.errorShare
                                     || row->f.bandErrorShare > peer->f.bandErrorShare;
                if (isWorse)
                {
                    ++worse;
                    // Names the first three losing voices in row order, not the three worst; from
                    // the fourth on, the text ends in an ellipsis. The error figure shown is the
                    // larger of the two checks, so it can look equal although one check alone made
                    // the voice count as worse.
                    if (worse <= 3)
                        examples += (examples.empty() ? "" : ", ") + row->voice + " " + pct (row->f.within25) + "/"
                                    + pct (worstError (row->f)) + " vs " + pct (peer->f.within25) + "/"
                                    + pct (worstError (peer->f));
                }
            }
            // Without this, a case with no peer rows would have zero losses and pass on no
            // evidence.
            g.known = compared > 0;
            g.met = g.known && worse == 0;
            g.measured =
                !g.known
                    ? "not measured"
                    : "worse on " + std::to_string (worse) + " of " + std::to_string (compared) + " voices"
                          + (examples.empty() ? "" : " (in 25c/err " + examples + (worse > 3 ? ", ..." : "") + ")");
            goals.push_back (g);
        }
    }
    return goals;
}

// When the section was skipped, only the reason is printed: the function returns before the goals
// and before the detail file is opened.
void printRecorded (const RecordedResults& r, const std::vector<Goal>& goals, const std::string& detailPath)
{
    std::printf ("\nRecorded voices (%s)\n", r.folder.c_str());
    if (!r.skipped.empty())
    {
        std::printf ("  not measured: %s\n", r.skipped.c_str());
        return;
    }
    if (!r.voices.empty())
    {
        std::printf ("%-24s %-8s %-3s %-24s %9s %8s %8s\n", "voice", "kind", "sex", "pitch read on", "median Hz",
                     "voiced", "of read");
        // voices holds one list per rate, and the table shows only that of the first rate.
        for (const auto& v : r.voices.front())
            std::printf ("%-24s %-8s %-3s %-24s %9.1f %8d %8d\n", v.clip.name.c_str(), v.kind.c_str(), v.sex.c_str(),
                         v.reference.c_str(), v.medianHz, v.voicedFrames, v.referenceFrames);
    }

    for (double rate : r.rates)
    {
        std::printf ("\n%.1f kHz, per case and contestant over every voice\n", rate / 1000.0);
        std::printf ("%-13s %-24s %6s %7s %8s %8s %-22s %7s %-22s %7s %8s %7s %7s %7s %7s\n", "case", "engine",
                     "voices+", "frames", "in 25c", "worst", "(voice)", "err", "worst err (voice)", "run ms",
                     "band err", "b run", "lvl dB", "lvl p5", "HNR d");
        std::string lastCase;
        std::map<std::pair<std::string, std::string>, Summary> sums;
        // The map sorts its keys as text, which would put "+12" before "+5". This list keeps the
        // order in which the pairs first appear in the rows, and the printing follows it.
        std::vector<std::pair<std::string, std::string>> order;
        for (const auto& row : r.rows)
        {
            if (row.rate != rate)
                continue;
            const auto key = std::make_pair (row.caseId, row.engine);
            // The lookup has to come before sums[key], which creates the entry; the other way
            // round, the key would always be found and never reach the print order.
            if (sums.find (key) == sums.end())
                order.push_back (key);
            auto& s = sums[key];
            if (row.f.frames < kMinFrames)
            {
                ++s.unscored;
                continue;
            }
            const auto& f = row.f;
            ++s.voices;
            s.frames += f.frames;
            s.judged += f.judged;
            // Shares are weighted by their frames, so a long voice counts for more: 100 frames at
            // 90 % and 300 at 100 % give 390 of 400, or 97.5 %, not the plain mean of 95 %.
            s.within += f.within25 * f.frames;
            s.errors += f.errorShare * f.frames;
            // The band check's share is relative to judged, not to frames, so it has to be
            // weighted and later divided by judged.
            s.bandErrors += f.bandErrorShare * f.judged;
            if (f.within25 < s.worstWithin)
            {
                s.worstWithin = f.within25;
                s.worstWithinVoice = row.voice;
            }
            if (worstError (f) > s.worstErr)
            {
                s.worstErr = worstError (f);
                s.worstErrVoice = row.voice;
            }
            s.run = std::max (s.run, f.runMs);
            s.bandRun = std::max (s.bandRun, f.bandRunMs);
            s.level.push_back (f.levelDb);
            s.levelP5.push_back (f.levelP5Db);
            s.hnr.push_back (f.hnrChangeDb);
        }
        for (const auto& key : order)
        {
            const auto& s = sums[key];
            if (key.first != lastCase && !lastCase.empty())
                std::printf ("\n");
            lastCase = key.first;
            // A pair whose voices were all left out has empty level lists. Going on would
            // dereference the end iterator from min_element and print the starting values as
            // shares.
            if (s.voices == 0)
                continue;
            // The two level columns are gathered differently: lvl dB is the median of the voices'
            // medians, while lvl p5 is the lowest 5th percentile of any voice, so one voice with
            // deep drops shows. A zero frame or judged count prints as 0.00% instead of dividing
            // by zero.
            std::printf ("%-13s %-24s %6s %7d %8s %8s %-22s %7s %-22s %7.0f %8s %7.0f %7s %7s %7s\n", key.first.c_str(),
                         key.second.c_str(), (std::to_string (s.voices) + "+" + std::to_string (s.unscored)).c_str(),
                         s.frames, pct (s.frames ? s.within / s.frames : 0.0).c_str(), pct (s.worstWithin).c_str(),
                         ("(" + s.worstWithinVoice + ")").c_str(), pct (s.frames ? s.errors / s.frames : 0.0).c_str(),
                         (pct (s.worstErr) + " (" + s.worstErrVoice + ")").c_str(), s.run,
                         pct (s.judged ? s.bandErrors / s.judged : 0.0).c_str(), s.bandRun,
                         fmt ("%+.1f", median (s.level)).c_str(),
                         fmt ("%+.1f", *std::min_element (s.levelP5.begin(), s.levelP5.end())).c_str(),
                         fmt ("%+.1f", median (s.hnr)).c_str());
        }

        std::printf ("\n%.1f kHz, Brovik Pax and Rubber Band R3 with formants per voice\n%s\n", rate / 1000.0,
                     header().c_str());
        for (const char* c : kGoalCases)
        {
            // Rows below kMinFrames are printed here too, so the voices missing from the summary
            // can be looked up.
            for (const auto& row : r.rows)
                if (row.rate == rate && row.caseId == c && (row.engine == kPax || row.engine == kR3F))
                    std::printf ("%s\n", line (row).c_str());
            std::printf ("\n");
        }
    }

    printGoals (goals, "Goals (recorded voices, Brovik Pax)");
    // This text is itself the printf format and has no arguments, so a percent sign added to it
    // must be doubled.
    std::printf (
        "note: recorded voices are real recordings fetched from Debian packages (scripts/fetch-voices.sh); the "
        "derived ones (kind \"derived\": noise, reverb, guitar and pad bleed, bass-*, soprano-*) are made from them "
        "in code, the bass and soprano ones pitched offline by Rubber Band R3 with formants kept\n"
        "note: expected pitch = the input's own pitch (for a mix: the clean voice's) read by aubio yinfast where "
        "yinfft agrees within 100 cents, at most 1500 Hz (above, a fricative's resonance, no voice), yinfast's "
        "confidence >= 0.75, level within 40 dB of the loudest frame and "
        "both "
        "neighbouring frames within 60 cents; mapped through the case (ratio; the snapped C-major note for "
        "QUANTIZE; the note nearest the voice's median for ROBOT); frames within 20 ms plus half a tracker window "
        "of a gap or a jump of the expected pitch are not scored\n"
        "note: voices+ = voices summed and (after the +) voices left out of the summaries and goals for fewer "
        "than 20 scored frames in that case (listed in the per-voice rows)\n"
        "note: in 25c/oct/harm/miss/err/run = aubio yinfast (tolerance 0.07) on the output, on frames where the same "
        "tracker (its window as many of the input's periods as it holds of the output's) reads the input itself "
        "within 25 cents (unread = frames where it does not: they say nothing of the shifter); oct = within 100 cents "
        "of "
        "x2, x4, 1/2, 1/4; harm = of x3, x3/2, x2/3, 1/3, x6, 1/6; run = longest stretch of such frames; b * = the "
        "tracker-free band check (eight-period Hann window at the expected fundamental E: a partial at E and none at "
        "E/3, E/2, 2E/3, 3E/2 = ok; low = partials below or between; hi = none at E but at 2E (not 3E) or at 3E (not "
        "2E); wk = none at E but "
        "at 2E and 3E, a missing fundamental, not counted as an error; no = nothing pitched, not counted either: "
        "in 25c shows it), judged only on frames whose input passes the same check at its own pitch; lvl = output "
        "minus "
        "input level, 40 ms RMS, median and 5th percentile; HNR d = median change of the harmonic-to-noise ratio\n"
        "note: peers in QUANTIZE and ROBOT are driven per block with the expected ratio (an oracle); in the preset "
        "cases they shift +-12 semitones without the preset's 1-semitone formant move\n");

    std::ofstream detail (detailPath);
    detail << header() << "\n";
    // Holds the rows of every case and contestant, not just the goal cases, and adds the rate and
    // the delay, which the console lines do not show.
    for (const auto& row : r.rows)
        detail << fmt ("%.0f ", row.rate) << line (row) << fmt (" delay %.1f ms", row.delayMs) << "\n";
    std::printf ("every row: %s\n", detailPath.c_str());
}

// The text is built in memory and then written in one go. A path that cannot be opened leaves the
// stream failed, and the function returns false.
bool writeRecordedJson (const RecordedResults& r, const std::vector<Goal>& goals, const std::string& path)
{
    std::ostringstream o;
    o << "{\n  \"corpus\": " << jsonString (r.folder) << ",\n  \"skipped\": " << jsonString (r.skipped)
      << ",\n  \"rows\": [\n";
    for (size_t i = 0; i < r.rows.size(); ++i)
    {
        const auto& row = r.rows[i];
        const auto& f = row.f;
        // Shares stay fractions here, 0.985 where the tables print 98.50%. Figures that pass
        // through jsonNumber become null when they are not finite; the counts are written
        // directly.
        o << "    {\"rate\": " << row.rate << ", \"case\": " << jsonString (row.caseId)
          << ", \"voice\": " << jsonString (row.voice) << ", \"engine\": " << jsonString (row.engine)
          << ", \"frames\": " << f.frames << ", \"unreadable\": " << f.unreadable
          << ", \"within25\": " << jsonNumber (f.within25) << ", \"octave\": " << f.octave
          << ", \"harmonic\": " << f.harmonic << ", \"missing\": " << f.missing
          << ", \"errorShare\": " << jsonNumber (f.errorShare) << ", \"runMs\": " << jsonNumber (f.runMs)
          << ", \"judged\": " << f.judged << ", \"bandLow\": " << f.bandLow << ", \"bandHigh\": " << f.bandHigh
          << ", \"bandWeak\": " << f.bandWeak << ", \"bandNone\": " << f.bandNone
          << ", \"bandErrorShare\": " << jsonNumber (f.bandErrorShare)
          << ", \"bandRunMs\": " << jsonNumber (f.bandRunMs) << ", \"levelDb\": " << jsonNumber (f.levelDb)
          << ", \"levelP5Db\": " << jsonNumber (f.levelP5Db) << ", \"hnrChangeDb\": " << jsonNumber (f.hnrChangeDb)
          << ", \"delayMs\": " << jsonNumber (row.delayMs) << "}" << (i + 1 < r.rows.size() ? "," : "") << "\n";
    }
    o << "  ],\n  \"goals\": [\n";
    // goalsJson returns only the array's elements, so the brackets around them are written here.
    o << goalsJson (goals);
    o << "  ]\n}\n";
    std::ofstream f (path);
    f << o.str();
    return (bool) f;
}

bool writeErrorFrames (const RecordedResults& r, const std::string& path)
{
    // The results are const and the sort works in place, so it needs a copy.
    auto errors = r.errors;
    std::sort (errors.begin(), errors.end(),
               [] (const ErrorFrame& a, const ErrorFrame& b)
               {
                   // Engine comes before voice and time last, so one contestant's errors in a case
                   // stand together and a run of bad frames reads as consecutive lines.
                   return std::tie (a.rate, a.caseId, a.engine, a.voice, a.seconds)
                          < std::tie (b.rate, b.caseId, b.engine, b.voice, b.seconds);
               });
    std::ofstream f (path);
    // These thirteen names must keep the order of the fields written below. The fields go out
    // unquoted, so a tab or line break inside one would shift the columns.
    f << "rate\tcase\tengine\tvoice\tseconds\texpected_hz\tread_hz\tinput_hz\taubio\tband\tinput_read_hz\tinput_"
         "aubio\ttrack\n";
    for (const auto& e : errors)
        f << fmt ("%.0f", e.rate) << '\t' << e.caseId << '\t' << e.engine << '\t' << e.voice << '\t'
          << fmt ("%.3f", e.seconds) << '\t' << fmt ("%.1f", e.expected) << '\t' << fmt ("%.1f", e.read) << '\t'
          << fmt ("%.1f", e.inputHz) << '\t' << e.aubio << '\t' << e.band << '\t' << fmt ("%.1f", e.inputRead) << '\t'
          << e.inputVerdict << '\t' << e.track << '\n';
    return (bool) f;
}
} // namespace race

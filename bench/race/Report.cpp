/*
 * Judges the race on generated voices against fixed goals, prints its tables, writes its JSON
 * record and reads back the result of the separate editor paint measurement. judge runs first, and
 * its goals are passed to printTable and writeJson, which only present them. The goals look at 48
 * kHz rows alone, while the table and the JSON carry the rows of every rate. The formatting
 * helpers and the two goal writers also serve the report on recorded voices, so a change to their
 * output shows in both.
 */
#include "Report.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace race
{
namespace
{
    // Returns the first row that matches exactly, or null, which the callers turn into "not
    // measured" or a dash. The pointer goes into r.rows and must not outlive a change to that
    // vector.
    const Row* find (const Results& r, double rate, const std::string& caseId, const std::string& engine)
    {
        for (const auto& row : r.rows)
            if (row.rate == rate && row.caseId == caseId && row.engine == engine)
                return &row;
        return nullptr;
    }

    // These must equal the engine names in the rows; the lookups, the "vs Pax" column and the
    // goals depend on them.
    const char* kPax = "Brovik Pax";
    const char* kR3F = "Rubber Band R3 formant";
} // namespace

// The format must consume exactly one double, since nothing else is passed. Text beyond 63
// characters is cut. A NaN or infinity gives a dash, which suits the tables but is not valid JSON,
// hence jsonNumber.
std::string fmt (const char* f, double v)
{
    if (!std::isfinite (v))
        return "-";
    char b[64];
    std::snprintf (b, sizeof b, f, v);
    return b;
}

// JSON has no NaN or infinity, so these become null. Other values keep six significant digits:
// 0.12345678 is written as 0.123457.
std::string jsonNumber (double v) { return std::isfinite (v) ? fmt ("%.6g", v) : "null"; }

// Returns the text with its surrounding quotes, so callers add none. Quotes and backslashes get a
// backslash in front; apart from line breaks, other characters are copied as they are.
std::string jsonString (const std::string& s)
{
    std::string o = "\"";
    for (char c : s)
    {
        if (c == '"' || c == '\\')
            o += '\\';
        // A raw line break is not allowed inside a JSON string, so the two-character escape
        // replaces it and the loop skips the plain append.
        if (c == '\n')
        {
            o += "\\n";
            continue;
        }
        o += c;
    }
    return o + "\"";
}

// Collects the goals in a fixed order: pitch, formants against the peer, formant shift, CPU
// budgets, CPU ratios, render time. A missing row marks its goal as unknown and does not drop it.
std::vector<Goal> judge (const Results& r)
{
    std::vector<Goal> goals;
    const double rate = 48000.0;
    // measure and test are called only when the row exists, so neither has to deal with null.
    auto add = [&] (const std::string& what, const Row* row, auto measure, auto test)
    {
        Goal g;
        g.what = what;
        if (row == nullptr)
        {
            g.known = false;
            g.measured = "not measured";
        }
        else
        {
            g.measured = measure (*row);
            g.met = test (*row);
        }
        goals.push_back (g);
    };

    for (const char* c : { "+5", "-12", "+12", "tune C major" })
        add (
            std::string ("pitch ") + c + ": >= 99.5 % of voiced frames within 25 cents, no octave errors",
            find (r, rate, c, kPax),
            [] (const Row& row)
            {
                std::string m = fmt ("%.2f %%", 100.0 * row.pitch.shareWithin25) + ", "
                                + std::to_string (row.pitch.octaveErrors) + " octave errors";
                // A negative count stands for no comparison with the ideal, so nothing is added.
                // The shared count only explains the figure: the test below still asks for zero
                // octave errors, even where the ideal misreads the same frames.
                if (row.octaveErrorsSharedWithIdeal >= 0 && row.pitch.octaveErrors > 0)
                    m += " (" + std::to_string (row.octaveErrorsSharedWithIdeal) + " where the ideal misreads too)";
                return m;
            },
            [] (const Row& row) { return row.pitch.shareWithin25 >= 0.995 && row.pitch.octaveErrors == 0; });

    for (const char* c : { "+5", "-12", "+12" })
    {
        const Row* pax = find (r, rate, c, kPax);
        const Row* r3 = find (r, rate, c, kR3F);
        Goal g;
        g.what = std::string ("formants ") + c + ": envelope distance <= Rubber Band R3 with formant preservation";
        // Both rows are needed, as the limit is the peer's own figure and not a constant.
        if (pax == nullptr || r3 == nullptr)
        {
            g.known = false;
            g.measured = "not measured";
        }
        else
        {
            g.measured = fmt ("%.2f dB", pax->envelopeDistanceDb) + " vs " + fmt ("%.2f dB", r3->envelopeDistanceDb);
            // The ideal's distance shows how near to zero this measure can get. It is information
            // only and has no part in the verdict.
            if (const Row* ideal = find (r, rate, c, kIdealName))
                g.measured += " (perfect: " + fmt ("%.2f", ideal->envelopeDistanceDb) + ")";
            // A tie counts as met.
            g.met = pax->envelopeDistanceDb <= r3->envelopeDistanceDb;
        }
        goals.push_back (g);
    }

    // want is the requested shift in semitones, with its sign. A measured +4.80 meets +5 because
    // it is 0.2 away; +4.60 misses it, and so would +5.00 measured for a request of -5.
    for (const auto& [c, want] : { std::pair{ "formant +5", 5.0 }, std::pair{ "formant -5", -5.0 } })
    {
        const Row* ideal = find (r, rate, c, kIdealName);
        // The ideal's own reading is shown beside the result because the measurement may not
        // return exactly the requested shift; the verdict is still taken against the request.
        const std::string perfect =
            ideal != nullptr ? " (a perfect shift reads " + fmt ("%+.2f", ideal->envelopeShift) + ")" : "";
        add (
            std::string ("formants ") + c + ": measured envelope shift within 0.3 st of the request",
            find (r, rate, c, kPax),
            [perfect] (const Row& row) { return fmt ("%+.2f st", row.envelopeShift) + perfect; },
            [want = want] (const Row& row) { return std::abs (row.envelopeShift - want) <= 0.3; });
    }

    // 0.005 CPU seconds per second of audio is 200 times faster than real time. The formant cases
    // below may use four times as much, 0.02 or 50 times real time.
    for (const char* c : { "+5", "-12", "+12" })
        add (
            std::string ("CPU ") + c + " (TRANSPOSE): <= 0.005 CPU-s per audio-s", find (r, rate, c, kPax),
            [] (const Row& row) { return fmt ("%.5f", row.cpuPerSecond); },
            [] (const Row& row) { return row.cpuPerSecond <= 0.005; });
    for (const char* c : { "formant +5", "formant -5" })
        add (
            std::string ("CPU ") + c + " (FORMANT): <= 0.02 CPU-s per audio-s", find (r, rate, c, kPax),
            [] (const Row& row) { return fmt ("%.5f", row.cpuPerSecond); },
            [] (const Row& row) { return row.cpuPerSecond <= 0.02; });

    // Compares CPU cost within one case: a peer at 0.030 against 0.002 here gives 15.0x, which
    // meets a factor of 10. The text is rounded to one decimal but the test is not, so 9.96 prints
    // as 10.0x and misses.
    auto ratioGoal = [&] (const char* c, const char* peer, double factor)
    {
        const Row* pax = find (r, rate, c, kPax);
        const Row* other = find (r, rate, c, peer);
        Goal g;
        g.what = std::string ("CPU ") + c + ": >= " + fmt ("%g", factor) + "x below " + peer;
        // A cost of zero would mean a division by zero, so it is treated like a missing row.
        if (pax == nullptr || other == nullptr || pax->cpuPerSecond <= 0.0)
        {
            g.known = false;
            g.measured = "not measured";
        }
        else
        {
            const double x = other->cpuPerSecond / pax->cpuPerSecond;
            g.measured = fmt ("%.1fx", x);
            g.met = x >= factor;
        }
        goals.push_back (g);
    };
    for (const char* c : { "+5", "-12", "+12" })
    {
        ratioGoal (c, "Rubber Band R3", 10.0);
        ratioGoal (c, "Rubber Band R2", 2.5);
    }
    for (const char* c : { "formant +5", "formant -5" })
        ratioGoal (c, kR3F, 10.0);

    // One goal per render setting. With no renders there is no goal at all, unlike the cases
    // above, which are listed even when unmeasured. The limit is strict and uses wall time, not
    // CPU time.
    for (const auto& t : r.renders)
    {
        Goal g;
        g.what = "render worker: a 30 s clip (" + t.setting + ") in under 0.3 s";
        g.measured = fmt ("%.3f s", t.wallSeconds);
        g.met = t.wallSeconds < 0.3;
        goals.push_back (g);
    }
    return goals;
}

// The headings are printed whenever the rate changes from one row to the next and a blank line
// whenever the case does, so the rows must arrive grouped by rate and then by case to read well.
void printTable (const Results& r, const std::vector<Goal>& goals)
{
    std::printf ("\nBrovik Pax race (engine at %s; CPU: thread CPU time of the processing loop, median of %d runs, "
                 "512-sample blocks, mono)\n",
                 r.engineCommit.c_str(), r.runs);
    // No real rate is negative, so the first row always prints its headings.
    double lastRate = -1.0;
    std::string lastCase;
    for (const auto& row : r.rows)
    {
        if (row.rate != lastRate)
        {
            lastRate = row.rate;
            // Forgetting the case keeps a blank line from appearing between the new headings and
            // their first row.
            lastCase.clear();
            std::printf ("\n%.1f kHz\n", row.rate / 1000.0);
            std::printf ("%-13s %-26s %9s %7s %7s %6s %6s %4s %6s %5s %7s %7s %8s %8s %8s\n", "case", "engine",
                         "CPU s/s", "vs Pax", "in 25c", "med c", "p95 c", "oct", "oct id", "miss", "env dB", "env st",
                         "lat rep", "lat env", "lat f0");
        }
        if (row.caseId != lastCase && !lastCase.empty())
            std::printf ("\n");
        lastCase = row.caseId;
        const Row* pax = find (r, row.rate, row.caseId, kPax);
        std::string vs = "-";
        // Above 1 means the other engine costs more: 0.020 against 0.002 prints 10.0x. Without two
        // positive costs there is no ratio and the dash stays.
        if (pax != nullptr && row.engine != kPax && pax->cpuPerSecond > 0.0 && row.cpuPerSecond > 0.0)
            vs = fmt ("%.1fx", row.cpuPerSecond / pax->cpuPerSecond);
        // With no pitch frames the pitch columns show dashes, so that an unmeasured row does not
        // look like 0 % accuracy.
        const bool tracked = row.pitch.frames > 0;
        // Latencies are kept in samples and printed in milliseconds: 480 samples at 48 kHz are
        // 10.0 ms.
        const double ms = 1000.0 / row.rate;
        const bool baseline = row.caseId == "input";
        const bool ideal = row.engine == kIdealName;
        if (ideal)
            vs = "-";
        std::printf ("%-13s %-26s %9s %7s %7s %6s %6s %4s %6s %5s %7s %7s %8s %8s %8s\n", row.caseId.c_str(),
                     row.engine.c_str(), baseline || ideal ? "-" : fmt ("%.5f", row.cpuPerSecond).c_str(), vs.c_str(),
                     tracked ? fmt ("%.2f%%", 100.0 * row.pitch.shareWithin25).c_str() : "-",
                     tracked ? fmt ("%.1f", row.pitch.medianCents).c_str() : "-",
                     tracked ? fmt ("%.1f", row.pitch.p95Cents).c_str() : "-",
                     tracked ? std::to_string (row.pitch.octaveErrors).c_str() : "-",
                     tracked && row.octaveErrorsSharedWithIdeal >= 0
                         ? std::to_string (row.octaveErrorsSharedWithIdeal).c_str()
                         : "-",
                     tracked ? std::to_string (row.pitch.missing).c_str() : "-",
                     baseline ? "-" : fmt ("%.2f", row.envelopeDistanceDb).c_str(),
                     baseline ? "-" : fmt ("%+.2f", row.envelopeShift).c_str(),
                     baseline ? "-" : fmt ("%.1f", row.latencyReported * ms).c_str(),
                     baseline ? "-" : fmt ("%.1f", row.latencyMeasured * ms).c_str(),
                     baseline ? "-" : fmt ("%.1f", row.pitchDelay * ms).c_str());
    }

    std::printf ("\nRender worker (fresh pax::Engine, 48 kHz stereo, 512-sample chunks, 30 s clip)\n");
    for (const auto& t : r.renders)
        std::printf ("  %-24s wall %.3f s   thread CPU %.3f s\n", t.setting.c_str(), t.wallSeconds, t.cpuSeconds);
    std::printf ("\nEditor paint of the full window\n");
    if (r.editor.measured)
        std::printf ("  %dx%d: median %.2f ms, first paint %.2f ms\n", r.editor.width, r.editor.height,
                     r.editor.medianMs, r.editor.firstMs);
    else
        std::printf ("  not measured (%s)\n", r.editor.note.c_str());

    printGoals (goals, "\nGoals (48 kHz, generated voices)");
    for (const auto& n : r.notes)
        std::printf ("note: %s\n", n.c_str());
}

// Returns only the elements, separated by commas and without one after the last; the caller writes
// the brackets. known is tested before met, so an unmeasured goal is never reported as missed
// here.
std::string goalsJson (const std::vector<Goal>& goals)
{
    std::ostringstream o;
    for (size_t i = 0; i < goals.size(); ++i)
        o << "    {\"goal\": " << jsonString (goals[i].what) << ", \"measured\": " << jsonString (goals[i].measured)
          << ", \"status\": "
          << jsonString (!goals[i].known ? "not measured"
                         : goals[i].met  ? "met"
                                         : "missed")
          << "}" << (i + 1 < goals.size() ? "," : "") << "\n";
    return o.str();
}

void printGoals (const std::vector<Goal>& goals, const char* title)
{
    std::printf ("%s\n", title);
    // The closing line has two counts only, and an unmeasured goal goes into the second one
    // although its own line says NOT MEASURED.
    int met = 0, missed = 0;
    for (const auto& g : goals)
    {
        const char* verdict = !g.known ? "NOT MEASURED" : g.met ? "met" : "MISSED";
        std::printf ("  %-12s %-88s %s\n", verdict, g.what.c_str(), g.measured.c_str());
        (g.known && g.met ? met : missed) += 1;
    }
    std::printf ("  %d met, %d missed or not measured\n", met, missed);
}

// Latencies are written in samples here, not in the milliseconds of the table, and pitch shares as
// fractions. Returns false when the file cannot be opened.
bool writeJson (const Results& r, const std::vector<Goal>& goals, const std::string& path)
{
    std::ostringstream o;
    o << "{\n  \"engineCommit\": " << jsonString (r.engineCommit) << ",\n  \"runs\": " << r.runs
      << ",\n  \"blockSize\": 512,\n  \"cpuUnit\": \"thread CPU seconds per second of audio\",\n  \"rows\": [\n";
    for (size_t i = 0; i < r.rows.size(); ++i)
    {
        const auto& row = r.rows[i];
        o << "    {\"rate\": " << row.rate << ", \"case\": " << jsonString (row.caseId)
          << ", \"engine\": " << jsonString (row.engine) << ", \"cpuPerSecond\": " << jsonNumber (row.cpuPerSecond)
          << ", \"cpuRuns\": [";
        for (size_t k = 0; k < row.cpuRuns.size(); ++k)
            o << (k ? ", " : "") << jsonNumber (row.cpuRuns[k]);
        // A negative shared count means it was not compared, and becomes null so that a reader
        // does not take -1 for a number of errors.
        o << "], \"pitch\": {\"frames\": " << row.pitch.frames
          << ", \"shareWithin25Cents\": " << jsonNumber (row.pitch.shareWithin25)
          << ", \"medianCents\": " << jsonNumber (row.pitch.medianCents)
          << ", \"p95Cents\": " << jsonNumber (row.pitch.p95Cents) << ", \"octaveErrors\": " << row.pitch.octaveErrors
          << ", \"octaveErrorsSharedWithIdeal\": "
          << (row.octaveErrorsSharedWithIdeal >= 0 ? std::to_string (row.octaveErrorsSharedWithIdeal) : "null")
          << ", \"missing\": " << row.pitch.missing
          << "}, \"envelopeDistanceDb\": " << jsonNumber (row.envelopeDistanceDb)
          << ", \"envelopeShiftSemitones\": " << jsonNumber (row.envelopeShift)
          << ", \"latencyReportedSamples\": " << jsonNumber (row.latencyReported)
          << ", \"latencyMeasuredSamples\": " << jsonNumber (row.latencyMeasured)
          << ", \"pitchAlignedDelaySamples\": " << jsonNumber (row.pitchDelay) << "}"
          << (i + 1 < r.rows.size() ? "," : "") << "\n";
    }
    o << "  ],\n  \"render\": [\n";
    for (size_t i = 0; i < r.renders.size(); ++i)
        o << "    {\"setting\": " << jsonString (r.renders[i].setting)
          << ", \"wallSeconds\": " << jsonNumber (r.renders[i].wallSeconds)
          << ", \"cpuSeconds\": " << jsonNumber (r.renders[i].cpuSeconds) << "}"
          << (i + 1 < r.renders.size() ? "," : "") << "\n";
    o << "  ],\n  \"editor\": ";
    // The editor's text is already a JSON value and goes in as it is, without quotes or escapes.
    // Only when there is none is a small object with the reason written in its place.
    if (!r.editor.json.empty())
        o << r.editor.json;
    else
        o << "{\"measured\": false, \"note\": " << jsonString (r.editor.note) << "}";
    o << ",\n  \"goals\": [\n";
    o << goalsJson (goals);
    o << "  ],\n  \"notes\": [";
    for (size_t i = 0; i < r.notes.size(); ++i)
        o << (i ? ", " : "") << jsonString (r.notes[i]);
    o << "]\n}\n";
    std::ofstream f (path);
    f << o.str();
    return (bool) f;
}

// Keeps the whole text for writeJson and picks out the few values printTable needs by searching
// for their keys. This is no JSON parser: it relies on the spelling and spacing its searches use,
// and takes the first place where a key occurs.
EditorPaint readEditorPaint (const std::string& path)
{
    EditorPaint e;
    std::ifstream f (path);
    if (!f)
    {
        e.note = "pax-race-editor wrote no result";
        return e;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    e.json = ss.str();
    // The trailing line break is removed so that the comma writeJson adds follows the value
    // directly.
    while (!e.json.empty() && (e.json.back() == '\n' || e.json.back() == ' '))
        e.json.pop_back();
    auto number = [&] (const char* key)
    {
        const auto at = e.json.find (std::string ("\"") + key + "\":");
        // The value starts after the key, its two quotes and the colon, hence size plus 3: for
        // medianMs that is 8 + 3 = 11 characters. atof skips the blank after the colon and stops
        // at the first character that is not part of the number.
        return at == std::string::npos ? NAN : std::atof (e.json.c_str() + at + std::string (key).size() + 3);
    };
    // Needs exactly one space after the colon; any other spacing reads as not measured.
    e.measured = e.json.find ("\"measured\": true") != std::string::npos;
    e.medianMs = number ("medianMs");
    e.firstMs = number ("firstMs");
    e.width = (int) number ("width");
    e.height = (int) number ("height");
    const auto at = e.json.find ("\"note\": \"");
    // The 9 is the length of the searched text including the value's opening quote. The note ends
    // at the next quote, so one holding an escaped quote would be cut there.
    if (at != std::string::npos)
        e.note = e.json.substr (at + 9, e.json.find ('"', at + 9) - at - 9);
    return e;
}
} // namespace race

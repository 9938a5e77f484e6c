#pragma once
// The recorded section's tables, its goals, the JSON record and the list of error frames.

#include "Recorded.h"
#include "Report.h"

#include <string>
#include <vector>

namespace race
{
struct RecordedResults
{
    std::vector<double> rates;
    std::vector<std::vector<RecordedVoiceClip>> voices; // per rate (the samples are not needed here)
    std::vector<RecordedRow> rows;
    std::vector<ErrorFrame> errors;
    std::string folder;
    std::string skipped; // why the section did not run; empty when it ran
};

std::vector<Goal> judgeRecorded (const RecordedResults& r);
// The voices, a summary per case and contestant, Brovik Pax beside Rubber Band R3 with formants
// per voice in the goal cases, and the goals, on stdout; every row to detailPath.
void printRecorded (const RecordedResults& r, const std::vector<Goal>& goals, const std::string& detailPath);
bool writeRecordedJson (const RecordedResults& r, const std::vector<Goal>& goals, const std::string& path);
// One line per error frame (tab-separated: rate, case, engine, voice, time, expected, read,
// input pitch, aubio's verdict, the band check's).
bool writeErrorFrames (const RecordedResults& r, const std::string& path);
} // namespace race

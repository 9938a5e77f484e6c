#pragma once
// The race's table, the goals it is judged against, and the JSON record.

#include "Race.h"

#include <string>
#include <vector>

namespace race
{
struct Goal
{
    std::string what;
    std::string measured;
    bool met = false;
    bool known = true; // false when the figure could not be measured
};

struct EditorPaint
{
    bool measured = false;
    std::string note;
    double medianMs = 0.0;
    double firstMs = 0.0;
    int width = 0, height = 0;
    std::string json; // as written by pax-race-editor
};

struct Results
{
    std::string engineCommit;
    std::vector<Row> rows;
    std::vector<RenderTiming> renders;
    EditorPaint editor;
    std::vector<std::string> notes;
    int runs = 0;
};

std::vector<Goal> judge (const Results& r);

// printf-formatted number, "-" when not finite; JSON number (null when not finite) and string.
std::string fmt (const char* f, double v);
std::string jsonNumber (double v);
std::string jsonString (const std::string& s);
void printTable (const Results& r, const std::vector<Goal>& goals);
// The goals as the lines of a JSON array (without the brackets).
std::string goalsJson (const std::vector<Goal>& goals);
// The goals as met / MISSED / NOT MEASURED lines under a title, and the count.
void printGoals (const std::vector<Goal>& goals, const char* title);
bool writeJson (const Results& r, const std::vector<Goal>& goals, const std::string& path);
EditorPaint readEditorPaint (const std::string& path);
} // namespace race

#pragma once
// What the user sees while files render: on a terminal one progress line for the whole run
// (files done, seconds of audio done, speed), redrawn in place; elsewhere (a log, a pipe)
// one line per finished file. Errors and warnings are printed above the progress line.
// Main thread only.

#include <juce_core/juce_core.h>

#include <chrono>

namespace paxrender
{
class Progress
{
public:
    // `bar`: draw the progress line (stderr is a terminal and the user did not ask for quiet).
    Progress (bool bar, int totalFiles);

    // `fraction` of the whole run, `audioSeconds` rendered so far.
    void update (int filesDone, double fraction, double audioSeconds);
    // Prints one line above the progress line.
    void print (const juce::String& line);
    // Removes the progress line.
    void finish();

    double elapsedSeconds() const;
    bool drawsBar() const { return bar; }

private:
    void draw();

    bool bar;
    int totalFiles;
    int filesDone = 0;
    double fraction = 0.0, audioSeconds = 0.0;
    bool drawn = false;
    std::chrono::steady_clock::time_point started, lastDraw;
};
} // namespace paxrender

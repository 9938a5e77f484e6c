/*
 * Draws a progress line on stderr and keeps it out of the way of other messages. update stores the
 * state and redraws at intervals, print erases the line, writes its text and redraws, and finish
 * erases it; `drawn` tells them whether a line is on screen.
 */
#include "Progress.h"

#include <cmath>
#include <cstdio>

namespace paxrender
{
Progress::Progress (bool b, int files)
    : bar (b), totalFiles (files), started (std::chrono::steady_clock::now()), lastDraw (started)
{
}

double Progress::elapsedSeconds() const
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
}

// The first call draws at once, later ones at most every 100 ms; the values are stored even when
// nothing is drawn.
void Progress::update (int done, double f, double seconds)
{
    filesDone = done;
    fraction = juce::jlimit (0.0, 1.0, f);
    audioSeconds = seconds;
    const auto now = std::chrono::steady_clock::now();
    if (bar && (!drawn || now - lastDraw >= std::chrono::milliseconds (100)))
    {
        lastDraw = now;
        draw();
    }
}

void Progress::draw()
{
    const int width = 30;
    // 0.55 gives 16 marks and 14 dots. The clamp in update keeps both counts from going negative.
    const int filled = (int) (fraction * width);
    juce::String line = "\r[";
    line << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (".", width - filled) << "] ";
    if (totalFiles > 1)
        line << filesDone << "/" << totalFiles << " files  ";
    else
        line << (int) (fraction * 100.0) << "%  ";
    const double elapsed = elapsedSeconds();
    line << juce::String (audioSeconds, 1) << " s of audio";
    // Too early a speed would divide by almost nothing.
    if (elapsed > 0.2)
        line << "  " << (int) std::lround (audioSeconds / elapsed) << "x real time";
    line << "\x1b[K"; // clears what a longer line left
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
    drawn = true;
}

void Progress::print (const juce::String& text)
{
    if (bar && drawn)
        std::fputs ("\r\x1b[K", stderr);
    std::fputs ((text + "\n").toRawUTF8(), stderr);
    if (bar && drawn)
        draw();
    std::fflush (stderr);
}

void Progress::finish()
{
    if (bar && drawn)
        std::fputs ("\r\x1b[K", stderr);
    // Keeps a later print from bringing the line back.
    drawn = false;
    std::fflush (stderr);
}
} // namespace paxrender

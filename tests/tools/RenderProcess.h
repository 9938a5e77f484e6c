#pragma once
// pax-render run as a user runs it: a real process with its own stdout and stderr, its exit
// status or signal, and its peak resident memory (from wait4). A run that outlives its bound
// is killed and reported as such.

#include <juce_core/juce_core.h>

#include <string>

namespace paxtest
{
struct Finished
{
    int exitCode = -1; // -1 when it did not exit normally
    int signal = 0;    // the signal that ended it
    bool timedOut = false;
    long peakKilobytes = 0;
    juce::String out, err;
};

class RenderProcess
{
public:
    // Starts pax-render (or `program`) with `args`; stdin is /dev/null.
    explicit RenderProcess (const juce::StringArray& args, const char* program = nullptr);
    ~RenderProcess(); // kills a process still running

    int pid() const { return child; }
    bool running();
    void signal (int sig);
    // Waits at most `seconds` (then kills it and sets timedOut).
    Finished wait (double seconds = 120.0);

private:
    int child = -1;
    juce::File outFile, errFile;
    bool reaped = false;
    Finished result;
};

// Runs pax-render to the end.
Finished runRender (const juce::StringArray& args, double seconds = 120.0);
} // namespace paxtest

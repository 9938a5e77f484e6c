/*
 * Starts a program with its output sent to two temporary files, polls for its end and gathers exit
 * status, peak memory and text. The constructor spawns, running() collects the ended child and
 * fills in the result, and wait() repeats running() before it loads the files. Once the child is
 * collected its pid may be reused, so the reaped flag keeps later signals from reaching a
 * stranger.
 */
#include "RenderProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace paxtest
{
// A failed spawn leaves child at -1: running() is then false at once and wait() returns exit code
// -1.
RenderProcess::RenderProcess (const juce::StringArray& args, const char* program)
{
    // Test programs run side by side: the names are made unique by mkstemp, not by a check.
    auto unique = [] (const char* stem)
    {
        auto name = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile (juce::String (stem) + ".XXXXXX")
                        .getFullPathName()
                        .toStdString();
        // mkstemp writes the final name into the string; the child reopens the file by path, so
        // the descriptor is not kept.
        const int fd = ::mkstemp (name.data());
        if (fd >= 0)
            ::close (fd);
        return juce::File (juce::String (name));
    };
    outFile = unique ("pax-render-stdout");
    errFile = unique ("pax-render-stderr");

    std::vector<std::string> argv{ program != nullptr ? program : PAX_RENDER_PATH };
    for (const auto& a : args)
        argv.push_back (a.toStdString());
    // These pointers lead into argv's strings, so argv must be complete before they are taken.
    std::vector<char*> raw;
    for (auto& a : argv)
        raw.push_back (a.data());
    raw.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    // With files instead of pipes, a child that prints a lot cannot block on a full pipe while
    // wait() merely polls.
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0600);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0600);
    pid_t pid = -1;
    if (posix_spawn (&pid, raw[0], &actions, nullptr, raw.data(), environ) == 0)
        child = pid;
    posix_spawn_file_actions_destroy (&actions);
}

RenderProcess::~RenderProcess()
{
    if (child > 0 && !reaped)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
    }
    outFile.deleteFile();
    errFile.deleteFile();
}

bool RenderProcess::running()
{
    if (child <= 0 || reaped)
        return false;
    int status = 0;
    struct rusage usage = {};
    // WNOHANG makes this return 0 while the child runs.
    const pid_t done = ::wait4 (child, &status, WNOHANG, &usage);
    if (done != child)
        return true;
    reaped = true;
    result.peakKilobytes = usage.ru_maxrss;
    // Only one of the two is set: a killed child keeps exit code -1.
    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
    return false;
}

void RenderProcess::signal (int sig)
{
    if (child > 0 && !reaped)
        ::kill (child, sig);
}

Finished RenderProcess::wait (double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (running())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            result.timedOut = true;
            ::kill (child, SIGKILL);
            // Polls on after the kill until the child is collected, so that its signal and peak
            // memory are in the result.
            while (running())
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    result.out = outFile.loadFileAsString();
    result.err = errFile.loadFileAsString();
    return result;
}

Finished runRender (const juce::StringArray& args, double seconds)
{
    RenderProcess process (args);
    return process.wait (seconds);
}
} // namespace paxtest

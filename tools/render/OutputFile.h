#pragma once
// Writing one output file safely. The render goes to a temporary file in the output's own
// folder, which replaces the output only when complete (rename), and only when the output is
// a regular file or does not exist yet. A link is written through to the file it points at.
// Anything else (a folder, a device, a FIFO, a socket, the input itself) is refused before
// anything is opened.

#include <juce_core/juce_core.h>

#include <memory>
#include <sys/stat.h>

namespace paxrender
{
class FdOutputStream;

struct OutputTarget
{
    juce::String requested; // as given
    juce::String path;      // the file that is replaced or created (a link's target)
    bool exists = false;
    struct stat existing = {};
};

// Checks `path` as an output for an input file with the given identity. On refusal returns
// false with `error` set (nothing has been touched).
bool checkOutput (const juce::String& path, const struct stat& input, OutputTarget& target, juce::String& error);

// Remembers the process's file creation mask; call once before any thread starts.
void captureUmask();

class OutputFile
{
public:
    ~OutputFile(); // an uncommitted file is removed

    // Creates the temporary file next to the target.
    static std::unique_ptr<OutputFile> create (const OutputTarget& target, juce::String& error);

    juce::OutputStream& stream();
    // The first failed write, empty while every write succeeded.
    juce::String writeError();
    // Writes it to disk and moves it over the target. On failure the temporary file is
    // removed and the target left as it was.
    bool commit (juce::String& error);
    // Removes the temporary file.
    void abandon();

    const juce::String& temporaryPath() const { return tempPath; }

private:
    OutputFile() = default;
    OutputTarget target;
    juce::String tempPath;
    int fd = -1;
    std::unique_ptr<FdOutputStream> out;
};
} // namespace paxrender

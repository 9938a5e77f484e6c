#pragma once
// JUCE streams over file descriptors the tool opened itself, so that what is read or
// written is exactly the file that was checked, and every failed system call is seen
// (JUCE's own file streams pad a failed read with silence and lose a failed write).

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace paxrender
{
// Opens `path` for reading without blocking (a FIFO or a device never hangs the open) and
// keeps it only when it is a regular file. Returns the descriptor, or -1 with `error` set.
int openRegularFileForReading (const juce::String& path, struct stat& info, juce::String& error);

class FdInputStream : public juce::InputStream
{
public:
    // Takes ownership of `fd`.
    explicit FdInputStream (int fd);
    ~FdInputStream() override;

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    int read (void* dest, int numBytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    // The first read error (errno text), empty when every read succeeded.
    const juce::String& error() const { return readError; }
    int descriptor() const { return fd; }

private:
    int fd;
    juce::int64 length = 0, position = 0;
    juce::String readError;
};

class FdOutputStream : public juce::OutputStream
{
public:
    // Does not take ownership of `fd`.
    explicit FdOutputStream (int fd) : fd (fd) {}

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    // The first write error (errno text), empty when every write succeeded.
    const juce::String& error() const { return writeError; }

private:
    int fd;
    juce::int64 position = 0;
    juce::String writeError;
};

// Forwards to a stream owned elsewhere: JUCE's writers delete the stream they are given,
// while the error of the real one is still needed afterwards.
class ForwardingOutputStream : public juce::OutputStream
{
public:
    explicit ForwardingOutputStream (juce::OutputStream& s) : target (s) {}
    void flush() override { target.flush(); }
    bool setPosition (juce::int64 p) override { return target.setPosition (p); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t n) override { return target.write (data, n); }

private:
    juce::OutputStream& target;
};

juce::String errnoText (int code);
} // namespace paxrender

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
    // Reads ahead in large pieces: the readers ask for a few kilobytes at a time.
    int readAt (juce::int64 at, char* dest, int numBytes);

    int fd;
    juce::int64 length = 0, position = 0;
    juce::String readError;
    juce::HeapBlock<char> buffer;
    juce::int64 bufferStart = 0;
    int bufferLength = 0;
};

class FdOutputStream : public juce::OutputStream
{
public:
    // Does not take ownership of `fd`. Writes are gathered in a buffer: flush() before the
    // descriptor is synced or closed, or discard() what is gathered.
    explicit FdOutputStream (int fd);

    void flush() override;
    void discard() { buffered = 0; }
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    // The first write error (errno text), empty when every write succeeded.
    const juce::String& error() const { return writeError; }

private:
    bool writeAt (juce::int64 at, const char* data, size_t numBytes);

    int fd;
    juce::int64 position = 0; // where the next byte goes: the buffer's start plus its fill
    juce::String writeError;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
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

/*
 * Reads and writes at explicit offsets with pread and pwrite, so each stream keeps its own
 * position and does not depend on the descriptor's. The input side serves small reads from one
 * buffered window of the file and passes large ones straight to the caller's memory. The output
 * side gathers small writes until the buffer would overflow, the position is set or flush() is
 * called. System call errors are kept as text, and after a write error the output stream refuses
 * further writes.
 */
#include "FdStreams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace paxrender
{
juce::String errnoText (int code) { return juce::String (std::strerror (code)); }

int openRegularFileForReading (const juce::String& path, struct stat& info, juce::String& error)
{
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        error = errnoText (errno);
        return -1;
    }
    if (::fstat (fd, &info) != 0 || !S_ISREG (info.st_mode))
    {
        error = S_ISDIR (info.st_mode) ? "is a folder" : "is not a regular file";
        ::close (fd);
        return -1;
    }
    // Blocking reads from here on: a regular file never waits, and plain reads are simpler.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace
{
    constexpr int kBufferBytes = 1 << 16;
}

FdInputStream::FdInputStream (int f) : fd (f), buffer (kBufferBytes)
{
    // The length is taken once, here; it stays 0 if the call fails.
    struct stat info = {};
    if (::fstat (fd, &info) == 0)
        length = (juce::int64) info.st_size;
}

FdInputStream::~FdInputStream()
{
    if (fd >= 0)
        ::close (fd);
}

int FdInputStream::readAt (juce::int64 at, char* dest, int numBytes)
{
    int done = 0;
    // One pread may return less than asked, so this repeats until the request is met, the file
    // ends or an error occurs. A short count alone does not tell the last two apart; `readError`
    // does.
    while (done < numBytes)
    {
        const auto got = ::pread (fd, dest + done, (size_t) (numBytes - done), (off_t) (at + done));
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            if (readError.isEmpty())
                readError = errnoText (errno);
            break;
        }
        if (got == 0)
            break;
        done += (int) got;
    }
    return done;
}

int FdInputStream::read (void* dest, int numBytes)
{
    if (numBytes <= 0)
        return 0;
    auto* out = static_cast<char*> (dest);
    int done = 0;
    while (done < numBytes)
    {
        // A read may straddle the window: with bytes 0 to 65535 buffered, 1000 bytes from 65000
        // take 536 here, then the window is refilled at 65536 for the other 464.
        if (position >= bufferStart && position < bufferStart + bufferLength)
        {
            const int offset = (int) (position - bufferStart);
            const int n = std::min (numBytes - done, bufferLength - offset);
            std::memcpy (out + done, buffer + offset, (size_t) n);
            done += n;
            position += n;
            continue;
        }
        // Large remainders bypass the buffer, whose window stays valid for a later seek back.
        if (numBytes - done >= kBufferBytes)
        {
            const int got = readAt (position, out + done, numBytes - done);
            done += got;
            position += got;
            break;
        }
        bufferStart = position;
        bufferLength = readAt (position, buffer, kBufferBytes);
        if (bufferLength <= 0)
        {
            bufferLength = 0;
            break;
        }
    }
    return done;
}

bool FdInputStream::setPosition (juce::int64 newPosition)
{
    // Only the position moves, so a seek inside the window costs no system call. Seeking past the
    // end is allowed; the next read then returns 0.
    position = std::max<juce::int64> (0, newPosition);
    return true;
}

FdOutputStream::FdOutputStream (int f) : fd (f), buffer (kBufferBytes) {}

bool FdOutputStream::writeAt (juce::int64 at, const char* data, size_t numBytes)
{
    size_t done = 0;
    while (done < numBytes)
    {
        const auto put = ::pwrite (fd, data + done, numBytes - done, (off_t) (at + (juce::int64) done));
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            writeError = errnoText (errno);
            return false;
        }
        done += (size_t) put;
    }
    return true;
}

void FdOutputStream::flush()
{
    // `position` already counts the gathered bytes, so they belong before it: 200 bytes gathered
    // at position 1000 go to offset 800. After an error they are dropped.
    if (buffered > 0 && writeError.isEmpty())
        writeAt (position - (juce::int64) buffered, buffer, buffered);
    buffered = 0;
}

bool FdOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    // Must come before the position changes, because flush() works out its file offset from it.
    flush();
    position = newPosition;
    return writeError.isEmpty();
}

bool FdOutputStream::write (const void* data, size_t numBytes)
{
    if (writeError.isNotEmpty())
        return false;
    if (buffered + numBytes > (size_t) kBufferBytes)
    {
        flush();
        // The flush has emptied the buffer, so `position` is exactly where this block starts.
        if (numBytes >= (size_t) kBufferBytes)
        {
            const bool ok = writeAt (position, static_cast<const char*> (data), numBytes);
            position += (juce::int64) numBytes;
            return ok;
        }
    }
    std::memcpy (buffer + buffered, data, numBytes);
    buffered += numBytes;
    position += (juce::int64) numBytes;
    return writeError.isEmpty();
}
} // namespace paxrender

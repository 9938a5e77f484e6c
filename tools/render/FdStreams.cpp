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

FdInputStream::FdInputStream (int f) : fd (f)
{
    struct stat info = {};
    if (::fstat (fd, &info) == 0)
        length = (juce::int64) info.st_size;
}

FdInputStream::~FdInputStream()
{
    if (fd >= 0)
        ::close (fd);
}

int FdInputStream::read (void* dest, int numBytes)
{
    if (numBytes <= 0)
        return 0;
    auto* out = static_cast<char*> (dest);
    int done = 0;
    while (done < numBytes)
    {
        const auto got = ::pread (fd, out + done, (size_t) (numBytes - done), (off_t) position);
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
        position += got;
    }
    return done;
}

bool FdInputStream::setPosition (juce::int64 newPosition)
{
    position = std::max<juce::int64> (0, newPosition);
    return true;
}

bool FdOutputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

bool FdOutputStream::write (const void* data, size_t numBytes)
{
    if (writeError.isNotEmpty())
        return false;
    const auto* in = static_cast<const char*> (data);
    size_t done = 0;
    while (done < numBytes)
    {
        const auto put = ::pwrite (fd, in + done, numBytes - done, (off_t) position);
        if (put < 0)
        {
            if (errno == EINTR)
                continue;
            writeError = errnoText (errno);
            return false;
        }
        done += (size_t) put;
        position += put;
    }
    return true;
}
} // namespace paxrender

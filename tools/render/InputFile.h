#pragma once
// An input file read as a stream, block by block: WAV and AIFF through JUCE's readers, FLAC
// through libFLAC. Nothing is read or allocated beyond what the file holds, whatever its
// header claims: a file that ends early gives what it has, and says how much that was.
// One InputFile is used by one thread at a time.

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <sys/stat.h>

namespace paxrender
{
class InputFile
{
public:
    virtual ~InputFile() = default;

    // Opens `path` (a regular file only; links are followed). On failure returns null and
    // sets `error` to a sentence about the file.
    static std::unique_ptr<InputFile> open (const juce::String& path, juce::String& error);

    int channels() const { return numChannels; }
    double sampleRate() const { return rate; }
    // Frames the header claims, -1 when it does not say.
    juce::int64 claimedFrames() const { return claimed; }
    // Frames delivered so far.
    juce::int64 framesRead() const { return delivered; }
    // Device and inode of the opened file.
    const struct stat& identity() const { return info; }

    // Reads up to `frames` frames into the start of `dest` (at least channels() channels).
    // Returns the frames read: fewer only at the end of the audio or on a read error.
    int read (juce::AudioBuffer<float>& dest, int frames);

    // The end was reached before the header's claim.
    bool truncated() const { return ended && claimed >= 0 && delivered < claimed; }
    // A read or decoding error, empty when there was none.
    const juce::String& error() const { return failure; }

protected:
    virtual int readFrames (juce::AudioBuffer<float>& dest, int frames) = 0;

    int numChannels = 0;
    double rate = 0.0;
    juce::int64 claimed = -1, delivered = 0;
    struct stat info = {};
    bool ended = false;
    juce::String failure;
};

// Opens a FLAC file through libFLAC (FlacInput.cpp); takes ownership of `fd`.
std::unique_ptr<InputFile> openFlac (int fd, const struct stat& info, juce::String& error);
} // namespace paxrender

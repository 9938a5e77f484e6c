/*
 * Turns a path into a stream of float blocks. Opening scans the container first, then hands FLAC
 * to openFlac and anything else to PcmInput, and finally applies the same channel and rate limits
 * to whichever reader came back. From then on read() is the one entry point: it calls the
 * subclass's readFrames, advances the shared count of delivered frames and latches the end.
 * Subclasses read that count as their position but leave the advancing to read().
 */
#include "InputFile.h"

#include "ContainerScan.h"
#include "FdStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace paxrender
{
namespace
{
    // WAV and AIFF: JUCE's reader over a view of the file that ends where the audio does.
    class PcmInput : public InputFile
    {
    public:
        // FLAC has been taken out before this is called, so another kind at this point is a file
        // the scan did not recognise. The error texts start with a verb, so that the file's name
        // can stand in front of them.
        static std::unique_ptr<InputFile> open (std::unique_ptr<FdInputStream> file, const ContainerLayout& layout,
                                                const struct stat& st, juce::String& error)
        {
            if (layout.kind != ContainerLayout::Kind::wav && layout.kind != ContainerLayout::Kind::aiff)
            {
                error = "is not a WAV, AIFF or FLAC file";
                return nullptr;
            }
            if (layout.error.isNotEmpty())
            {
                error = "cannot be read: " + layout.error;
                return nullptr;
            }
            // The bare pointer has to be taken before release() empties `file`. Ownership then
            // runs from reader to view to stream, so the pointer stays valid as long as the reader
            // does.
            auto* raw = file.get();
            auto view = std::make_unique<juce::SubregionStream> (file.release(), 0, layout.viewEnd, true);
            std::unique_ptr<juce::AudioFormat> format;
            if (layout.kind == ContainerLayout::Kind::wav)
                format = std::make_unique<juce::WavAudioFormat>();
            else
                format = std::make_unique<juce::AiffAudioFormat>();
            // Passing true makes JUCE delete the view, and with it the file stream, when no reader
            // can be made. `raw` dangles in that case and must not be used on the failure path.
            std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (view.release(), true));
            if (reader == nullptr)
            {
                error = "cannot be read: its format is not one this tool reads (PCM or float WAV/AIFF)";
                return nullptr;
            }
            // Whole-byte widths let bits / 8 below be exact; 12 bits, for example, would come out
            // as one byte.
            const auto bits = (int) reader->bitsPerSample;
            if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
            {
                error = "cannot be read: " + juce::String (bits) + "-bit samples";
                return nullptr;
            }
            auto input = std::unique_ptr<PcmInput> (new PcmInput());
            input->numChannels = (int) reader->numChannels;
            input->rate = reader->sampleRate;
            input->claimed = reader->lengthInSamples;
            input->info = st;
            const juce::int64 bytesPerFrame = (juce::int64) reader->numChannels * (bits / 8);
            // Caps the header's claim by the bytes present. 16-bit stereo takes 4 bytes per frame,
            // so 1000 bytes of audio give 250 frames even if the header claims 500. The divisor is
            // kept at 1 or more because a channel count of 0 is not rejected until InputFile::open
            // checks it.
            input->available = juce::jlimit<juce::int64> (0, reader->lengthInSamples,
                                                          (layout.viewEnd - layout.audioStart)
                                                              / std::max<juce::int64> (1, bytesPerFrame));
            input->stream = raw;
            input->reader = std::move (reader);
            return input;
        }

    protected:
        int readFrames (juce::AudioBuffer<float>& dest, int frames) override
        {
            // The subtraction is done in 64 bits; the result is at most `frames`, so it fits an
            // int again.
            const int n = (int) std::min<juce::int64> (frames, available - delivered);
            if (n <= 0)
                return 0;
            reader->read (&dest, 0, n, delivered, true, numChannels > 1);
            // The stream's own error is looked at after the read, and the block is dropped if
            // there is one. Returning 0 makes read() end the stream.
            if (stream->error().isNotEmpty())
            {
                failure = "read error: " + stream->error();
                return 0;
            }
            return n;
        }

    private:
        PcmInput() = default;
        std::unique_ptr<juce::AudioFormatReader> reader;
        FdInputStream* stream = nullptr; // owned by the reader's view
        juce::int64 available = 0;
    };
} // namespace

std::unique_ptr<InputFile> InputFile::open (const juce::String& path, juce::String& error)
{
    struct stat st = {};
    const int fd = openRegularFileForReading (path, st, error);
    if (fd < 0)
        return nullptr;
    // The stream goes to PcmInput or stays here until return, so openFlac, which owns the
    // descriptor it is given, gets a duplicate.
    auto file = std::make_unique<FdInputStream> (fd);
    const auto layout = scanContainer (*file);

    std::unique_ptr<InputFile> input;
    if (layout.kind == ContainerLayout::Kind::flac)
        input = openFlac (::dup (fd), st, error);
    else
        input = PcmInput::open (std::move (file), layout, st, error);
    if (input == nullptr)
        return nullptr;

    if (input->numChannels < 1 || input->numChannels > 2)
    {
        error = "has " + juce::String (input->numChannels) + " channels; only mono and stereo files can be rendered";
        return nullptr;
    }
    // Written as a negated range so that a NaN rate, which fails both comparisons, is refused too.
    if (!(input->rate >= 8000.0 && input->rate <= 768000.0))
    {
        error = "has an unsupported sample rate (" + juce::String (input->rate) + " Hz; 8000 to 768000 are rendered)";
        return nullptr;
    }
    return input;
}

int InputFile::read (juce::AudioBuffer<float>& dest, int frames)
{
    if (ended || frames <= 0)
        return 0;
    const int got = failure.isEmpty() ? readFrames (dest, frames) : 0;
    delivered += got;
    // A short block ends the stream for good. With 1000 frames read in blocks of 500, the first
    // two calls are full and the third returns 0 and sets `ended`, so truncated() can be true only
    // after that third call.
    if (got < frames)
        ended = true;
    return got;
}
} // namespace paxrender

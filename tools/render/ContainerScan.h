#pragma once
// Where the audio of a WAV (RIFF, RF64) or AIFF file lies, found by walking the chunk headers
// only. The file's own length bounds everything: a header may claim any size, and the reader
// is given a view of the file that ends where the audio data ends or the file does.

#include <juce_core/juce_core.h>

namespace paxrender
{
struct ContainerLayout
{
    enum class Kind
    {
        unknown,
        wav,
        aiff,
        flac
    };
    Kind kind = Kind::unknown;
    // Byte offset of the first audio frame (WAV, AIFF).
    juce::int64 audioStart = 0;
    // End of the audio data as the header claims it, and the end of the view the decoder
    // gets: the claim, cut at the end of the file.
    juce::int64 claimedEnd = 0, viewEnd = 0;
    juce::String error; // a damaged structure: set when the file cannot be read safely
};

// Reads only the chunk headers of `in`; leaves its position anywhere.
ContainerLayout scanContainer (juce::InputStream& in);
} // namespace paxrender

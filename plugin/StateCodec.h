#pragma once
// The clip part of the saved state: which window of the clip is kept, its 16-bit PCM block and
// its note text, and the lenient number reading the restore uses. Pure functions, any thread.

#include "plugin/CaptureRecords.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace brovik::state
{
// The part of the clip saved with the session: the selection with half a second either side,
// at most 20 seconds. The selection must already be clamped to the clip.
struct CaptureWindow
{
    int64_t from = 0;
    int64_t to = 0;
    int64_t frames = 0;
};
CaptureWindow captureWindow (int64_t clipLength, int64_t selA, int64_t selB, double sampleRate);

// frames × (left, right) little-endian int16 of the two channels from sample `from`.
juce::MemoryBlock encodePcm (const juce::AudioBuffer<float>& audio, int64_t from, int64_t frames);

// Decodes MemoryBlock::toBase64Encoding text, keeping at most maxBytes; only whole bytes that the
// text really holds are returned, however large its declared size.
std::vector<uint8_t> decodeBase64 (const juce::String& text, int64_t maxBytes);

// Stereo audio of the whole frames in pcm, at most maxFrames.
juce::AudioBuffer<float> decodePcm (const std::vector<uint8_t>& pcm, int64_t maxFrames);

// "offset:note:state;" records of the events in [from, to), offsets relative to from; notes
// sounding at from are re-struck at offset 0. events ascending by offset.
juce::String writeMidiText (const std::vector<CapMidi>& events, int64_t from, int64_t to);

// The records of text with notes 0..127 and offsets in [0, length), at most maxEvents of them,
// sorted by offset (ties in text order). Malformed records are skipped.
std::vector<CapMidi> readMidiText (const juce::String& text, int64_t length, int maxEvents);

// C-library style: leading blanks, a sign, the leading digits (saturating), 0 for no number.
int64_t lenientInt (const juce::String& text);
} // namespace brovik::state

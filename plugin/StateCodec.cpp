/*
 * Converts a stretch of captured audio and its notes to compact forms and back. captureWindow
 * picks the stretch, and its bounds fit the arguments of encodePcm and writeMidiText, so that
 * sound and note offsets can share one origin. On the way back decodeBase64 yields bytes,
 * decodePcm makes stereo floats of them and readMidiText rebuilds the events; these readers take a
 * limit from the caller and drop what does not fit.
 */
#include "plugin/StateCodec.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brovik::state
{
namespace
{
    // MemoryBlock's own alphabet (".A-Za-z0-9+"), indexed by character - 43, exactly as JUCE reads it.
    constexpr int8_t kBase64Decoding[] = { 63, 0,  0,  0,  0,  53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 0,
                                           0,  0,  0,  0,  0,  0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                                           0,  0,  0,  0,  0,  0,  27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
                                           37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52 };

    // Scales by 32767 and keeps the range symmetric, so -32768 is never produced: 0.5 gives
    // 16383.5, rounded to 16384, and -1.5 ends at -32767.
    int16_t toPcm (float x)
    {
        if (!std::isfinite (x))
            return 0;
        const long v = std::lroundf (juce::jlimit (-2.0f, 2.0f, x) * 32767.0f);
        return (int16_t) juce::jlimit (-32767L, 32767L, v);
    }

    int64_t lenientInt (const char* p, const char* end)
    {
        while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
            ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        // Below this limit one more digit cannot overflow; from there on v is held at the limit,
        // so an overlong number stays huge instead of wrapping.
        constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10 - 10;
        int64_t v = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            v = v < limit ? v * 10 + (*p - '0') : limit;
        return negative ? -v : v;
    }
} // namespace

CaptureWindow captureWindow (int64_t clipLength, int64_t selA, int64_t selB, double sampleRate)
{
    // Half a second is kept on either side of the selection, within the clip and at most 20
    // seconds from the start. At 48000 Hz, 100000 to 200000 in a long clip becomes 76000 to
    // 224000, 148000 frames. If from lies past the clip's end, frames is 0.
    const int64_t margin = (int64_t) (0.5 * sampleRate);
    CaptureWindow w;
    w.from = std::max<int64_t> (selA - margin, 0);
    const int64_t end = std::min (std::max (selB, w.from) + margin, clipLength);
    w.to = std::min (w.from + (int64_t) (20.0 * sampleRate), end);
    w.frames = std::max<int64_t> (w.to - w.from, 0);
    return w;
}

juce::MemoryBlock encodePcm (const juce::AudioBuffer<float>& audio, int64_t from, int64_t frames)
{
    // Zero-filled, so an empty or cleared buffer returns as silence of full length. Otherwise from
    // + frames must lie within the audio.
    juce::MemoryBlock block ((size_t) frames * 4, true);
    auto* out = static_cast<uint8_t*> (block.getData());
    const int channels = audio.getNumChannels();
    if (channels == 0 || audio.hasBeenCleared())
        return block;
    const float* left = audio.getReadPointer (0);
    const float* right = audio.getReadPointer (std::min (1, channels - 1));
    for (int64_t i = 0; i < frames; ++i)
    {
        const auto l = (uint16_t) toPcm (left[from + i]);
        const auto r = (uint16_t) toPcm (right[from + i]);
        out[4 * i] = (uint8_t) (l & 0xff);
        out[4 * i + 1] = (uint8_t) (l >> 8);
        out[4 * i + 2] = (uint8_t) (r & 0xff);
        out[4 * i + 3] = (uint8_t) (r >> 8);
    }
    return block;
}

std::vector<uint8_t> decodeBase64 (const juce::String& text, int64_t maxBytes)
{
    const auto* begin = text.toRawUTF8();
    const auto* end = begin + text.getNumBytesAsUTF8();
    const auto* dot = std::find (begin, end, '.');
    if (dot == end)
        return {};

    const int64_t declared = juce::jlimit<int64_t> (0, std::max<int64_t> (maxBytes, 0), lenientInt (begin, dot));
    std::vector<uint8_t> bytes;
    // Reserves for the smaller of the declared size and what the characters can hold, so an
    // inflated size costs no memory.
    bytes.reserve ((size_t) std::min<int64_t> (declared, (int64_t) (end - dot) * 3 / 4 + 1));

    // Bits run least significant first through the stream, six per character.
    uint32_t bits = 0;
    int bitCount = 0;
    for (const auto* p = dot + 1; p < end && (int64_t) bytes.size() < declared; ++p)
    {
        const int index = (uint8_t) *p - 43;
        if (index < 0 || index >= (int) std::size (kBase64Decoding))
            continue;
        // bitCount runs 6, 12, 10, 8 and a byte is taken at each of the last three, so four
        // characters give three bytes.
        bits |= (uint32_t) kBase64Decoding[index] << bitCount;
        bitCount += 6;
        if (bitCount >= 8)
        {
            bytes.push_back ((uint8_t) (bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    }
    return bytes;
}

juce::AudioBuffer<float> decodePcm (const std::vector<uint8_t>& pcm, int64_t maxFrames)
{
    const int64_t n = std::min<int64_t> ((int64_t) pcm.size() / 4, std::max<int64_t> (maxFrames, 0));
    juce::AudioBuffer<float> audio (2, (int) n);
    float* left = audio.getWritePointer (0);
    float* right = audio.getWritePointer (1);
    for (int64_t i = 0; i < n; ++i)
    {
        const auto* f = pcm.data() + 4 * i;
        // Going through int16_t restores the sign: bytes ff ff are 65535, then -1.
        left[i] = (float) (int16_t) (uint16_t) (f[0] | (f[1] << 8)) / 32767.0f;
        right[i] = (float) (int16_t) (uint16_t) (f[2] | (f[3] << 8)) / 32767.0f;
    }
    return audio;
}

juce::String writeMidiText (const std::vector<CapMidi>& events, int64_t from, int64_t to)
{
    juce::String text;
    text.preallocateBytes (events.size() * 14 + 1);
    // Notes struck before the window and not yet released; they are struck again at 0. With from
    // 1000, note 60 on at 900 and off at 1500 becomes "0:60:1;500:60:0;".
    std::vector<int32_t> held;
    const auto restrike = [&]
    {
        for (const auto note : held)
            text << "0:" << note << ":1;";
        held.clear();
    };
    for (const auto& e : events)
    {
        if (e.offset < from)
        {
            if (e.on)
                held.push_back (e.note);
            else
                held.erase (std::remove (held.begin(), held.end(), e.note), held.end());
            continue;
        }
        // Stopping here relies on events being in order of offset.
        if (e.offset >= to)
            break;
        restrike();
        text << juce::String ((int64_t) e.offset - from) << ":" << e.note << ":" << (e.on ? "1" : "0") << ";";
    }
    // Still needed when no event fell inside the window.
    restrike();
    return text;
}

std::vector<CapMidi> readMidiText (const juce::String& text, int64_t length, int maxEvents)
{
    std::vector<CapMidi> events;
    const auto* p = text.toRawUTF8();
    const auto* end = p + text.getNumBytesAsUTF8();
    while (p < end && (int) events.size() < maxEvents)
    {
        const auto* recordEnd = std::find (p, end, ';');
        const char* parts[4] = { p, nullptr, nullptr, nullptr };
        int count = 1;
        // count goes on past 3 while parts is no longer written, so a record with too many fields
        // is refused below.
        for (const auto* c = p; c < recordEnd; ++c)
            if (*c == ':' && ++count <= 3)
                parts[count - 1] = c + 1;
        if (count == 3)
        {
            const int64_t offset = lenientInt (parts[0], parts[1] - 1);
            const int64_t note = lenientInt (parts[1], parts[2] - 1);
            const bool on = lenientInt (parts[2], recordEnd) != 0;
            if (offset >= 0 && offset < length && note >= 0 && note <= 127)
                events.push_back ({ (int32_t) offset, (int32_t) note, on });
        }
        p = recordEnd < end ? recordEnd + 1 : end;
    }
    // Stable, so events at one offset keep their order in the text and a note's on and off cannot
    // trade places.
    std::stable_sort (events.begin(), events.end(), [] (const auto& x, const auto& y) { return x.offset < y.offset; });
    return events;
}

int64_t lenientInt (const juce::String& text)
{
    const auto* p = text.toRawUTF8();
    return lenientInt (p, p + text.getNumBytesAsUTF8());
}
} // namespace brovik::state

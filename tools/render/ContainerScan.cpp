/*
 * Tells which container a stream holds and where its audio bytes lie. scanContainer recognises the
 * format from the first bytes; for WAV and AIFF it hands walk the byte order, the name of the
 * audio chunk and the place to start, and walk steps from chunk to chunk until it can fill in the
 * layout. A damaged structure comes back as the layout's error text, while an unrecognised stream
 * comes back as unknown with no error. FLAC gets its kind only, with the offsets left at zero.
 */
#include "ContainerScan.h"

namespace paxrender
{
namespace
{
    // A short read counts as failure, so a partly filled header is not interpreted.
    bool readExactly (juce::InputStream& in, juce::int64 at, void* dest, int n)
    {
        return in.setPosition (at) && in.read (dest, n) == n;
    }

    juce::uint32 le32 (const unsigned char* p)
    {
        // Built by shifts, so neither the host's byte order nor alignment matters: 24 08 00 00
        // (hex) gives 2084.
        return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16)
               | ((juce::uint32) p[3] << 24);
    }
    juce::uint32 be32 (const unsigned char* p)
    {
        return (juce::uint32) p[3] | ((juce::uint32) p[2] << 8) | ((juce::uint32) p[1] << 16)
               | ((juce::uint32) p[0] << 24);
    }
    juce::uint64 le64 (const unsigned char* p) { return (juce::uint64) le32 (p) | ((juce::uint64) le32 (p + 4) << 32); }

    bool is (const unsigned char* p, const char* id) { return std::memcmp (p, id, 4) == 0; }

    juce::String chunkName (const unsigned char* p)
    {
        juce::String s;
        // The four bytes come from the file and end up in a message, so unprintable ones become
        // '?'.
        for (int i = 0; i < 4; ++i)
            s << (p[i] >= 32 && p[i] < 127 ? (char) p[i] : '?');
        return s;
    }

    // Walks chunks from `pos` until the audio chunk `dataId`. Every chunk before it must lie
    // inside the file; the audio chunk itself may claim more than the file holds.
    ContainerLayout walk (juce::InputStream& in, ContainerLayout layout, juce::int64 pos, bool bigEndian,
                          const char* dataId, juce::uint64 rf64DataSize)
    {
        const auto fileEnd = in.getTotalLength();
        unsigned char header[16];
        // Fewer than eight bytes left cannot hold a chunk header; the walk then ends without audio
        // data.
        while (pos + 8 <= fileEnd)
        {
            if (!readExactly (in, pos, header, 8))
                break;
            juce::uint64 size = bigEndian ? be32 (header + 4) : le32 (header + 4);
            const juce::int64 payload = pos + 8;
            if (is (header, dataId))
            {
                // RF64 keeps the size in its table (the chunk's own field reads 0xFFFFFFFF).
                if (rf64DataSize > 0)
                    size = rf64DataSize;
                layout.audioStart = payload;
                if (layout.kind == ContainerLayout::Kind::aiff)
                {
                    // SSND starts with its offset to the first frame and a block size.
                    if (!readExactly (in, payload, header, 8))
                    {
                        layout.error = "the audio chunk's header is cut off";
                        return layout;
                    }
                    // The offset counts from after these eight bytes: with the payload at 46 and
                    // an offset of 0, audio starts at 54. The read overwrites `header`, which is
                    // why `size` was taken from it earlier.
                    layout.audioStart = payload + 8 + (juce::int64) be32 (header);
                }
                // The cap keeps a huge 64-bit claim positive after the cast and leaves room to add
                // `payload`.
                layout.claimedEnd = payload + (juce::int64) std::min<juce::uint64> (size, (juce::uint64) 1 << 62);
                layout.viewEnd = std::min (layout.claimedEnd, fileEnd);
                return layout;
            }
            if ((juce::int64) size > fileEnd - payload)
            {
                layout.error = "its \"" + chunkName (header) + "\" chunk claims " + juce::String ((juce::int64) size)
                               + " bytes, more than the file holds";
                return layout;
            }
            // Chunks are padded to an even length that their size does not count: a payload at 20
            // with size 5 puts the next chunk at 26.
            pos = payload + (juce::int64) size + (juce::int64) (size & 1);
        }
        layout.error = "it holds no audio data";
        return layout;
    }
} // namespace

ContainerLayout scanContainer (juce::InputStream& in)
{
    ContainerLayout layout;
    unsigned char head[40]{};
    if (!readExactly (in, 0, head, 12))
        return layout;

    // FLAC, perhaps behind an ID3v2 tag (10-byte header, a 28-bit size, a footer if flagged).
    juce::int64 flacAt = 0;
    // Each size byte carries seven bits: 00 00 02 01 (hex) means 257, so without a footer the FLAC
    // marker is looked for at 267.
    if (head[0] == 'I' && head[1] == 'D' && head[2] == '3')
        flacAt = 10
                 + (((juce::int64) (head[6] & 0x7f) << 21) | ((head[7] & 0x7f) << 14) | ((head[8] & 0x7f) << 7)
                    | (head[9] & 0x7f))
                 + ((head[5] & 0x10) != 0 ? 10 : 0);
    unsigned char magic[4]{};
    if (readExactly (in, flacAt, magic, 4) && is (magic, "fLaC"))
    {
        layout.kind = ContainerLayout::Kind::flac;
        return layout;
    }
    if ((is (head, "RIFF") || is (head, "RF64")) && is (head + 8, "WAVE"))
    {
        layout.kind = ContainerLayout::Kind::wav;
        juce::uint64 rf64DataSize = 0;
        juce::int64 pos = 12;
        if (is (head, "RF64"))
        {
            // The 64-bit sizes come first, in "ds64": RIFF size, data size, sample count, table.
            if (!readExactly (in, 12, head, 36) || !is (head, "ds64") || le32 (head + 4) < 28)
            {
                layout.error = "its RF64 header has no size table";
                return layout;
            }
            // `head` now begins at the "ds64" chunk, so its data size lies after 8 bytes of chunk
            // header and the 8-byte RIFF size.
            rf64DataSize = le64 (head + 16);
            // A table of the minimum 28 bytes puts the next chunk at 12 + 8 + 28 = 48.
            pos = 12 + 8 + (juce::int64) le32 (head + 4) + (juce::int64) (le32 (head + 4) & 1);
        }
        return walk (in, layout, pos, false, "data", rf64DataSize);
    }
    if (is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
    {
        layout.kind = ContainerLayout::Kind::aiff;
        return walk (in, layout, 12, true, "SSND", 0);
    }
    return layout;
}
} // namespace paxrender

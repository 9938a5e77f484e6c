// setStateInformation with damaged good blobs: the mutator takes the XML out of a "VC2!" blob,
// changes values, attributes, elements, the text or the framing, and wraps it again, so that
// most inputs get past the framing and the parser and reach the restore itself.

#include "ProcessorHarness.h"

#include "plugin/StateBlob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>

// Supplied by libFuzzer: changes the bytes in place and returns the new size, which is at most
// maxSize.
extern "C" size_t LLVMFuzzerMutate (uint8_t* data, size_t size, size_t maxSize);

namespace
{
constexpr uint32_t kMagic = 0x21324356; // "VC2!"

using Random = std::minstd_rand;

// Gives 0 to count - 1. The count must be above zero, since it is the divisor.
int pick (Random& rng, int count) { return (int) (rng() % (uint32_t) count); }

// The XML text of a blob, however its length field lies; false when it is no blob.
bool unframe (const uint8_t* data, size_t size, std::string& text)
{
    // Nine bytes is the smallest blob: four of magic, four of length and the closing zero of an
    // empty text.
    if (size < 9 || juce::ByteOrder::littleEndianInt (data) != kMagic)
        return false;
    const auto* begin = reinterpret_cast<const char*> (data + 8);
    // The text runs to the first zero byte, or to the end of the data if there is none. The length
    // field in bytes 4 to 7 is not consulted, so a blob whose length was damaged by an earlier
    // mutation can still be taken apart.
    text.assign (begin, std::find (begin, begin + (size - 8), '\0'));
    return true;
}

// Builds magic, length, text and a closing zero; five characters of text give 14 bytes with 5 in
// the length field. Returns 0 before writing anything if that exceeds maxSize, and callers depend
// on this: their fallback still needs the old bytes in the same buffer.
size_t frame (const std::string& text, uint8_t* out, size_t maxSize)
{
    const size_t size = text.size() + 9;
    if (size > maxSize)
        return 0;
    const uint32_t magic = kMagic;
    const auto length = (uint32_t) text.size();
    for (int k = 0; k < 4; ++k)
    {
        // Lowest byte first, whatever the machine's byte order, to match the little-endian read in
        // unframe.
        out[k] = (uint8_t) (magic >> (8 * k));
        out[4 + k] = (uint8_t) (length >> (8 * k));
    }
    std::memcpy (out + 8, text.data(), text.size());
    out[size - 1] = 0;
    return size;
}

const char* const kAttributes[] = { "id",   "value",  "preset", "presetModified", "sr",   "bpm",
                                    "ppq",  "hasPpq", "num",    "den",            "tis",  "selA",
                                    "selB", "frames", "pcm",    "midi" };

const char* const kParameterIds[] = { "mode",  "pitch", "fine",  "formant", "link",   "key",
                                      "scale", "robotNote", "retune", "glide", "mix", "drive",
                                      "tone",  "double", "width", "output",  "live",  "nonsense" };

// Picks from texts at the edges of number, boolean, base64-like and note parsing, with two further
// outcomes after the table: a random integer and a random fraction.
juce::String interestingValue (Random& rng)
{
    static const char* const values[] = { "",
                                          "0",
                                          "-0",
                                          "1",
                                          "-1",
                                          "0.5",
                                          "nan",
                                          "NaN",
                                          "inf",
                                          "-inf",
                                          "1e308",
                                          "-1e308",
                                          "1e-320",
                                          "3.5e38",
                                          "2147483647",
                                          "2147483648",
                                          "-2147483649",
                                          "4294967296",
                                          "9223372036854775807",
                                          "-9223372036854775808",
                                          "99999999999999999999999",
                                          "0x7fffffff",
                                          " 12",
                                          "+5",
                                          "7abc",
                                          "true",
                                          "yes",
                                          "Init",
                                          "Half Step Up",
                                          "8000",
                                          "768000",
                                          "7999",
                                          "20",
                                          "400",
                                          "4.",
                                          ".AAAA",
                                          "0:60:1;",
                                          "-5:60:1;",
                                          "0:128:1;",
                                          "0:-1:0;",
                                          "1:2:3:4;",
                                          ";;;:",
                                          "999999999999:60:1;" };
    const int which = pick (rng, (int) std::size (values) + 2);
    if (which < (int) std::size (values))
        return values[which];
    // The shift of 0 to 63 bits spreads the sizes: without it nearly all results would be huge,
    // while a shift of 40 leaves at most 23 bits.
    if (which == (int) std::size (values))
        return juce::String ((juce::int64) (int64_t) ((uint64_t) rng() << 32 | rng()) >> pick (rng, 64));
    // The divisor runs from 1 to 100000, so it cannot be zero.
    return juce::String ((double) (int32_t) rng() / (double) (1 + pick (rng, 100000)));
}

// Chooses evenly among the direct children and the root, whose turn is the index one past the last
// child. Without children that index is 0, so the root is returned and the result is not null. The
// tree keeps ownership.
juce::XmlElement* randomElement (juce::XmlElement& root, Random& rng)
{
    const int children = root.getNumChildElements();
    const int which = pick (rng, children + 1);
    return which == children ? &root : root.getChildElement (which);
}

juce::String randomAttributeName (juce::XmlElement& e, Random& rng)
{
    // Three times in four an attribute the element already has is reused. Otherwise, or when it
    // has none, the name comes from the fixed list and may be new to this element.
    if (e.getNumAttributes() > 0 && pick (rng, 4) != 0)
        return e.getAttributeName (pick (rng, e.getNumAttributes()));
    return kAttributes[pick (rng, (int) std::size (kAttributes))];
}

// A byte-level change of one attribute's text through libFuzzer's own mutator.
juce::String mutateText (const juce::String& text)
{
    std::string bytes (text.toRawUTF8());
    const size_t size = bytes.size();
    // Leaves room to grow: 10 bytes get a buffer of 36, and the added 16 let an empty text grow as
    // well. The next line trims the buffer to the size the mutator returns.
    bytes.resize (size * 2 + 16);
    bytes.resize (LLVMFuzzerMutate (reinterpret_cast<uint8_t*> (bytes.data()), size, bytes.size()));
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// Makes one structural change to the tree. The element is chosen up front, but adding a parameter
// and changing the clip fields work from the root and ignore it.
void mutateElement (juce::XmlElement& root, Random& rng)
{
    auto* e = randomElement (root, rng);
    switch (pick (rng, 9))
    {
        // Two of the nine outcomes lead here, so replacing a value is twice as likely as any other
        // change.
        case 0:
        case 1:
            e->setAttribute (randomAttributeName (*e, rng), interestingValue (rng));
            break;
        case 2:
        {
            // The name is drawn once and kept, so the text read and the text written belong to the
            // same attribute. One that is absent reads as empty and is created by the write.
            const auto name = randomAttributeName (*e, rng);
            e->setAttribute (name, mutateText (e->getStringAttribute (name)));
            break;
        }
        case 3:
            e->removeAttribute (randomAttributeName (*e, rng));
            break;
        case 4:
        {
            // A parameter child with any ID, or one of them made twice.
            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", kParameterIds[pick (rng, (int) std::size (kParameterIds))]);
            child->setAttribute ("value", interestingValue (rng));
            break;
        }
        case 5:
            // The root is not its own child and cannot be removed, so choosing it leaves the tree
            // as it was. The true argument deletes the element, and e must not be used after that.
            if (e != &root)
                root.removeChildElement (e, true);
            break;
        case 6:
            // The root takes ownership of the copy. Restoring then meets the same element twice,
            // with its attributes and children.
            if (e != &root)
                root.addChildElement (new juce::XmlElement (*e));
            break;
        case 7:
        {
            // Mixes spellings that differ in case alone with a foreign tag, so a lookup by tag
            // name may miss an element that is otherwise intact.
            static const char* const tags[] = { "CAPTURE", "capture", "PARAM", "BROVIKPAX", "brovikpax", "X" };
            e->setTagName (tags[pick (rng, (int) std::size (tags))]);
            break;
        }
        default:
        {
            // The clip's own fields together: frames against the PCM present, a shorter PCM.
            juce::XmlElement* capture = root.getChildByName ("CAPTURE");
            if (capture == nullptr)
                capture = root.createNewChildElement ("CAPTURE");
            auto pcm = capture->getStringAttribute ("pcm");
            // Cuts the PCM text anywhere from nothing to its full length and leaves frames alone,
            // so the two can disagree. With no PCM text the other branch is taken, which sets
            // frames between -100 and 3899.
            if (pcm.isNotEmpty() && pick (rng, 2) == 0)
                capture->setAttribute ("pcm", pcm.substring (0, pick (rng, pcm.length() + 1)));
            else
                capture->setAttribute ("frames", juce::String (pick (rng, 4000) - 100));
            break;
        }
    }
}

// Works on a copy of the text and writes the result back over data, returning the new size. Input
// that is no blob, or a result too long for maxSize, goes to libFuzzer's own mutator with the
// original bytes still in place.
size_t mutateBlob (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    Random rng (seed);
    std::string text;
    if (!unframe (data, size, text))
        return LLVMFuzzerMutate (data, size, maxSize);

    // The text itself, byte by byte, with a true length.
    const auto mutateBytes = [&]
    {
        const size_t length = text.size();
        // Doubles the room, with at least 64 bytes so that a very short text can grow.
        text.resize (std::max<size_t> (length * 2, 64));
        text.resize (LLVMFuzzerMutate (reinterpret_cast<uint8_t*> (text.data()), length, text.size()));
    };

    // One in eight changes raw text, one in eight the framing, and the other six edit the parsed
    // XML.
    switch (pick (rng, 8))
    {
        case 0:
            mutateBytes();
            break;
        case 1:
        {
            // The framing: the length field lies, or the blob is cut short.
            const size_t out = frame (text, data, maxSize);
            if (out == 0)
                return LLVMFuzzerMutate (data, size, maxSize);
            static const int64_t lies[] = { 0, -1, 1, 8, INT32_MAX, INT32_MIN, (int64_t) UINT32_MAX };
            // Half the time an extreme from the table, otherwise the true length missed by up to 8
            // either way: a text of 100 bytes claims 92 to 108.
            const int64_t length = pick (rng, 2) == 0 ? lies[pick (rng, (int) std::size (lies))]
                                                      : (int64_t) text.size() + pick (rng, 17) - 8;
            // Keeps the low 32 bits, so -1 is stored as four bytes of 255.
            for (int k = 0; k < 4; ++k)
                data[4 + k] = (uint8_t) ((uint64_t) length >> (8 * k));
            // One time in three the size is drawn from 9 to out. The lower end keeps the header
            // and one more byte, so unframe still accepts the shortened blob on a later mutation.
            return pick (rng, 3) == 0 ? (size_t) (9 + pick (rng, (int) out - 8)) : out;
        }
        default:
        {
            // Only what the plug-in's own reader accepts goes to JUCE's parser here: given a text
            // that ends inside a character reference ("&#x"), the parser reads past its end.
            auto xml = brovik::state::readStateXml (data, (int) size);
            // Text the reader refuses has no tree to edit, so it gets byte changes instead.
            if (xml == nullptr)
            {
                mutateBytes();
                break;
            }
            // One to three edits on the same tree: a later one may hit an element that an earlier
            // one added, copied or renamed.
            const int changes = 1 + pick (rng, 3);
            for (int k = 0; k < changes; ++k)
                mutateElement (*xml, rng);
            // No line wrapping: JUCE 7.0.5 writes a null line break (undefined behaviour) when it
            // wraps the attributes of an element that follows a text node on a single line.
            auto format = juce::XmlElement::TextFormat().singleLine();
            format.lineWrapLength = std::numeric_limits<int>::max();
            text = xml->toString (format).toStdString();
            break;
        }
    }
    const size_t out = frame (text, data, maxSize);
    return out != 0 ? out : LLVMFuzzerMutate (data, size, maxSize);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    paxfuzz::startProcessor (argc, argv);
    return 0;
}

// libFuzzer calls this in place of its built-in mutator. The seed drives the choices made here;
// byte changes passed on to LLVMFuzzerMutate draw on libFuzzer's own random state.
extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return mutateBlob (data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    paxfuzz::restoreAndCheck (data, size);
    return 0;
}

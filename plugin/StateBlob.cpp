#include "plugin/StateBlob.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace brovik::state
{
namespace
{
    constexpr uint32_t kMagic = 0x21324356; // "VC2!"
    constexpr int kMaxDepth = 32;
    // The largest state this plug-in writes holds 20 seconds of 16-bit stereo at 768 kHz as
    // base-64 text (82 MB) besides a few kilobytes of notes and parameters; the parser reads
    // a whole blob into memory several times over.
    constexpr int kMaxBlobBytes = 96 * 1024 * 1024;
    // A state has about fifty attributes; each one costs the parser an allocation.
    constexpr int kMaxAttributes = 1024;

    bool startsWith (const char* p, const char* end, const char* prefix)
    {
        const auto n = std::strlen (prefix);
        return (size_t) (end - p) >= n && std::memcmp (p, prefix, n) == 0;
    }

    // Just past the terminator, or null when the text ends first.
    const char* skipPast (const char* p, const char* end, const char* terminator)
    {
        const auto n = std::strlen (terminator);
        for (; p + n <= end; ++p)
            if (std::memcmp (p, terminator, n) == 0)
                return p + n;
        return nullptr;
    }

    // Whether the text from p holds "<?" anywhere: inside an element the parser loops forever on
    // a processing instruction followed by text, and a state never has one past its declaration.
    bool holdsInstruction (const char* p, const char* end) { return skipPast (p, end, "<?") != nullptr; }

    // Only elements, attributes, text, comments, CDATA and (ahead of the root) processing
    // instructions pass, and every element must be closed: the parser itself accepts a document
    // cut off mid-element. Tags are walked as the parser reads them, so that it cannot see more
    // elements, or deeper ones, than were counted here.
    bool isCompleteShallowXml (const char* p, const char* end)
    {
        int depth = 0;
        int elements = 0;
        int attributes = 0;
        while (p != nullptr && p < end)
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }
            if (startsWith (p, end, "<!--"))
                p = skipPast (p + 4, end, "-->");
            else if (startsWith (p, end, "<![CDATA["))
                p = skipPast (p + 9, end, "]]>");
            else if (startsWith (p, end, "<!"))
                return false;
            else if (startsWith (p, end, "<?"))
                p = skipPast (p + 2, end, "?>");
            else if (startsWith (p, end, "</"))
            {
                if (--depth < 0)
                    return false;
                p = skipPast (p + 2, end, ">");
            }
            else
            {
                if (elements == 0 && holdsInstruction (p, end))
                    return false;
                // A quote opens a value only right after '=', and every '=' needs one: where the
                // parser finds neither it ends the element early and reads the rest as content.
                bool afterEquals = false;
                const char* q = p + 1;
                for (; q < end && *q != '>'; ++q)
                {
                    const char c = *q;
                    if (c == '"' || c == '\'')
                    {
                        q = afterEquals ? std::find (q + 1, end, c) : end;
                        if (q == end)
                            return false;
                        afterEquals = false;
                    }
                    else if (c == '<' || (afterEquals && c != ' ' && c != '\t' && c != '\r' && c != '\n'))
                        return false;
                    else if (c == '=')
                    {
                        if (++attributes > kMaxAttributes)
                            return false;
                        afterEquals = true;
                    }
                }
                if (q >= end || afterEquals)
                    return false;
                ++elements;
                if (q[-1] != '/' && ++depth > kMaxDepth)
                    return false;
                p = q + 1;
            }
        }
        return p != nullptr && depth == 0 && elements > 0;
    }
} // namespace

std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9 || sizeInBytes > kMaxBlobBytes)
        return {};
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != kMagic)
        return {};
    const auto length = (int32_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const char* text = bytes + 8;
    const size_t available = (size_t) std::min (length, sizeInBytes - 8);
    const size_t textLength = (size_t) (std::find (text, text + available, '\0') - text);
    if (textLength == 0 || !juce::CharPointer_UTF8::isValidString (text, (int) textLength)
        || !isCompleteShallowXml (text, text + textLength))
        return {};

    const std::string copy (text, textLength);
    return juce::parseXML (juce::String::fromUTF8 (copy.c_str(), (int) textLength));
}
} // namespace brovik::state

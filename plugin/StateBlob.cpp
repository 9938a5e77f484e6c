#include "plugin/StateBlob.h"

#include <cstring>
#include <string>

namespace brovik::state
{
namespace
{
    constexpr uint32_t kMagic = 0x21324356; // "VC2!"
    constexpr int kMaxDepth = 32;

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

    // Only elements, attributes, text, comments, CDATA and (ahead of the root) processing
    // instructions pass, and every element must be closed: the parser itself accepts a document
    // cut off mid-element.
    bool isCompleteShallowXml (const char* p, const char* end)
    {
        int depth = 0;
        int elements = 0;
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
            {
                // Inside an element the parser loops forever on one followed by text.
                if (elements > 0)
                    return false;
                p = skipPast (p + 2, end, "?>");
            }
            else if (startsWith (p, end, "</"))
            {
                if (--depth < 0)
                    return false;
                p = skipPast (p + 2, end, ">");
            }
            else
            {
                // Walk the tag, stepping over quoted attribute values (they may hold '>').
                char quote = 0;
                const char* q = p + 1;
                for (; q < end; ++q)
                {
                    if (quote != 0)
                    {
                        if (*q == quote)
                            quote = 0;
                    }
                    else if (*q == '"' || *q == '\'')
                        quote = *q;
                    else if (*q == '>')
                        break;
                }
                if (q >= end)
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
    if (data == nullptr || sizeInBytes < 9)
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

#include "plugin/SafeXml.h"

#include <algorithm>
#include <cstring>

namespace brovik::xml
{
namespace
{
    constexpr int kMaxDepth = 32;
    // Our documents have at most a few dozen attributes; each one costs the parser an allocation.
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
    // a processing instruction followed by text, and our documents never have one past their
    // declaration.
    bool holdsInstruction (const char* p, const char* end) { return skipPast (p, end, "<?") != nullptr; }
} // namespace

bool isSafeForJuce (const char* p, const char* end)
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
} // namespace brovik::xml

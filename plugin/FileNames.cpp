/*
 * Adds up UTF-8 bytes character by character and cuts before the first one that would exceed the
 * limit, so no character is split.
 */
#include "plugin/FileNames.h"

namespace brovik::filename
{
juce::String cutToBytes (const juce::String& text, int maxBytes)
{
    int characters = 0;
    int bytes = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        bytes += (int) juce::CharPointer_UTF8::getBytesRequiredFor (p.getAndAdvance());
        if (bytes > maxBytes)
            return text.substring (0, characters).trimEnd();
        ++characters;
    }
    return text;
}
} // namespace brovik::filename

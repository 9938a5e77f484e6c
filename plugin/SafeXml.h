#pragma once
// Whether JUCE 7.0.5's XML parser can be given a text that comes from outside (a saved state, a
// settings file). The parser recurses once per level of nesting, expands DOCTYPE entities without
// bound, never returns from a processing instruction followed by text inside an element, accepts
// a document cut off mid-element, and allocates for every attribute. Plain C++, any thread.

namespace brovik::xml
{
// True when the text holds only elements, attributes, text, comments, CDATA and (ahead of the
// root) processing instructions, every element closed, no DOCTYPE, nesting at most 32 deep and at
// most 1024 attributes. Tags are walked as the parser reads them, so that it cannot see more
// elements, or deeper ones, than were counted here.
bool isSafeForJuce (const char* begin, const char* end);
} // namespace brovik::xml

#pragma once
// Reads the XML document out of a saved-state blob ("VC2!", length, UTF-8 text, zero byte)
// without trusting it: the blob must be no larger than a state can be, the text valid UTF-8 with
// no more attributes than a state ever has, and hold no document type declaration
// (whose entities the parser would expand without bound), no processing instruction past the
// declaration (in element content the parser never returns from one) and no nesting deeper than
// a state ever has (the parser recurses once per level).

#include <juce_core/juce_core.h>

#include <memory>

namespace brovik::state
{
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes);
} // namespace brovik::state

#include "plugin/StateBlob.h"

#include "plugin/SafeXml.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace brovik::state
{
namespace
{
    constexpr uint32_t kMagic = 0x21324356; // "VC2!"
    // The largest state this plug-in writes holds 20 seconds of 16-bit stereo at 768 kHz as
    // base-64 text (82 MB) besides a few kilobytes of notes and parameters; the parser reads
    // a whole blob into memory several times over.
    constexpr int kMaxBlobBytes = 96 * 1024 * 1024;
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
        || !xml::isSafeForJuce (text, text + textLength))
        return {};

    const std::string copy (text, textLength);
    return juce::parseXML (juce::String::fromUTF8 (copy.c_str(), (int) textLength));
}
} // namespace brovik::state

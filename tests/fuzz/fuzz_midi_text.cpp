// The note text of a saved clip ("offset:note:state;" records): whatever the text, the events
// read are within the clip, sorted, at most the capacity, and write back to a text that reads
// the same events again.
//
// Input: the clip length (int32), the capacity (uint16), then the text.

#include "FuzzInput.h"

#include "plugin/StateCodec.h"

#include <cstdio>
#include <cstdlib>

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace
{
[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "midi text fuzz: %s\n", what);
    std::abort();
}

bool same (const std::vector<brovik::CapMidi>& a, const std::vector<brovik::CapMidi>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].note != b[i].note || a[i].on != b[i].on)
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    paxfuzz::FuzzInput in (data, size);
    const int64_t length = in.raw<int32_t>();
    const int capacity = in.raw<uint16_t>() % 5000;
    const auto* text = reinterpret_cast<const char*> (in.rest());
    const int textBytes = (int) in.remaining();
    // The restore only ever sees attribute text, which the blob reader has checked to be UTF-8.
    if (!juce::CharPointer_UTF8::isValidString (text, textBytes))
        return 0;

    const auto events = brovik::state::readMidiText (juce::String::fromUTF8 (text, textBytes), length, capacity);
    if ((int) events.size() > capacity)
        fail ("more events than the capacity");
    for (size_t i = 0; i < events.size(); ++i)
    {
        const auto& e = events[i];
        if (e.offset < 0 || e.offset >= length || e.note < 0 || e.note > 127)
            fail ("an event outside the clip or the note range");
        if (i > 0 && events[i - 1].offset > e.offset)
            fail ("events out of order");
    }

    const auto written = brovik::state::writeMidiText (events, 0, length);
    if (!same (brovik::state::readMidiText (written, length, capacity), events))
        fail ("the written text does not read back as the same events");
    return 0;
}

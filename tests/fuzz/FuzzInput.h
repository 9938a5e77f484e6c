#pragma once
// Reads typed values off the front of a fuzzer's input; past the end every value is zero, so
// any input, however short, describes a complete case. Plain C++, no JUCE.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace paxfuzz
{
class FuzzInput
{
public:
    FuzzInput (const uint8_t* data, size_t size) : p (data), end (data + size) {}

    // The next sizeof (T) bytes as they are: floats and doubles include NaN, infinities and
    // denormals.
    template <typename T>
    T raw()
    {
        T value{};
        const size_t n = std::min (sizeof (T), remaining());
        if (n > 0)
            std::memcpy (&value, p, n);
        p += n;
        return value;
    }

    uint8_t byte() { return raw<uint8_t>(); }
    bool flag() { return (byte() & 1) != 0; }

    // lo ... hi inclusive.
    int range (int lo, int hi)
    {
        const auto span = (uint32_t) (hi - lo) + 1u;
        return lo + (int) (raw<uint16_t>() % span);
    }

    size_t remaining() const { return (size_t) (end - p); }
    const uint8_t* rest() const { return p; }

private:
    const uint8_t* p;
    const uint8_t* end;
};
} // namespace paxfuzz

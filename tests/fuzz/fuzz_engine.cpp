// The engine with any settings, block sizes, samples and note events: every output sample must
// be finite and within the limiter's ceiling, and the display notes finite.
//
// Input: a header byte (0xA5: a sample rate follows as a double), the Params, up to four
// blocks (size, channel layout, signal kind, optional new Params, up to four events), then the
// rest is a sample pattern the blocks read cyclically.

#include "FuzzInput.h"

#include "pax/Engine.h"
#include "pax/OutputCeiling.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace
{
using paxfuzz::FuzzInput;

constexpr float kCeiling = pax::kOutputCeiling;
// Blocks up to four of the engine's pieces long, so that splitting a block (and its events) is fuzzed too.
constexpr int kMaxBlock = 4 * pax::Engine::kPieceLength;

pax::Params readParams (FuzzInput& in)
{
    pax::Params p;
    p.mode = (pax::Mode) in.raw<int32_t>();
    p.pitch = in.raw<float>();
    p.fine = in.raw<float>();
    p.formant = in.raw<float>();
    p.link = in.flag();
    p.key = in.raw<int32_t>();
    p.scale = in.raw<int32_t>();
    p.robotNote = in.raw<int32_t>();
    p.retune = in.raw<float>();
    p.glide = in.raw<float>();
    p.mix = in.raw<float>();
    p.drive = in.raw<float>();
    p.tone = in.raw<float>();
    p.dbl = in.flag();
    p.width = in.raw<float>();
    p.output = in.raw<float>();
    return p;
}

// The samples of one block: the pattern as raw floats (NaN, infinities and huge values
// included), as 16-bit audio, a sine (voiced input reaches the resynthesis), or silence.
struct Source
{
    const uint8_t* pattern = nullptr;
    size_t size = 0;
    size_t pos = 0;
    double phase = 0.0;

    uint8_t next()
    {
        if (size == 0)
            return 0;
        const auto b = pattern[pos];
        pos = (pos + 1) % size;
        return b;
    }

    float sample (int kind, double step, float amplitude)
    {
        switch (kind)
        {
            case 0:
            {
                uint32_t bits = 0;
                for (int k = 0; k < 4; ++k)
                    bits |= (uint32_t) next() << (8 * k);
                float x;
                std::memcpy (&x, &bits, sizeof (x));
                return x;
            }
            case 1:
            {
                const auto v = (int16_t) (uint16_t) (next() | (next() << 8));
                return (float) v / 32768.0f * amplitude;
            }
            case 2:
                phase += step;
                return amplitude * (float) std::sin (phase);
            default:
                return 0.0f;
        }
    }
};

[[noreturn]] void fail (const char* what, int block, int i, float value)
{
    std::fprintf (stderr, "engine fuzz: %s at block %d sample %d: %.9g\n", what, block, i, (double) value);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // One engine per process: prepare allocates several megabytes, and a fresh prepare per input
    // keeps every case reproducible on its own.
    static pax::Engine engine;
    static std::vector<float> left (kMaxBlock), right (kMaxBlock);

    FuzzInput in (data, size);
    double rate = 48000.0;
    if (in.byte() == 0xA5)
        rate = in.raw<double>();
    engine.prepare (rate, kMaxBlock);

    pax::Params params = readParams (in);
    // Four blocks reach past the latency with processed output and keep each input quick.
    const int blocks = 1 + in.byte() % 4;

    struct Block
    {
        int n;
        bool mono;
        int kind;
        float amplitude;
        double step;
        bool newParams;
        pax::Params params;
        int eventCount;
        pax::MidiEvent events[4];
    };
    Block plan[4];
    for (int b = 0; b < blocks; ++b)
    {
        auto& k = plan[b];
        k.n = 1 + (int) (in.raw<uint16_t>() % kMaxBlock);
        const auto bits = in.byte();
        k.mono = (bits & 1) != 0;
        k.kind = (bits >> 1) & 3;
        k.newParams = (bits & 8) != 0;
        k.amplitude = (float) in.byte() / 64.0f; // up to four times full scale
        k.step = 2.0 * 3.141592653589793 * (40.0 + 4.0 * in.byte()) / 48000.0;
        k.params = k.newParams ? readParams (in) : params;
        k.eventCount = in.byte() % 5;
        for (int e = 0; e < k.eventCount; ++e)
        {
            k.events[e].offset = in.raw<int32_t>();
            k.events[e].note = in.raw<int32_t>();
            k.events[e].on = in.flag();
        }
    }

    Source source{ in.rest(), in.remaining() };
    for (int b = 0; b < blocks; ++b)
    {
        const auto& k = plan[b];
        for (int i = 0; i < k.n; ++i)
        {
            left[(size_t) i] = source.sample (k.kind, k.step, k.amplitude);
            right[(size_t) i] = k.mono ? 0.0f : source.sample (k.kind, k.step * 1.01, k.amplitude);
        }
        engine.process (left.data(), k.mono ? nullptr : right.data(), k.n, k.params, k.events, k.eventCount);

        for (int i = 0; i < k.n; ++i)
        {
            const float l = left[(size_t) i];
            if (!std::isfinite (l))
                fail ("non-finite left output", b, i, l);
            if (std::abs (l) > kCeiling)
                fail ("left output above the ceiling", b, i, l);
            if (!k.mono)
            {
                const float r = right[(size_t) i];
                if (!std::isfinite (r))
                    fail ("non-finite right output", b, i, r);
                if (std::abs (r) > kCeiling)
                    fail ("right output above the ceiling", b, i, r);
            }
        }
        if (!std::isfinite (engine.detectedNote()) || !std::isfinite (engine.targetNote()))
            fail ("non-finite display note", b, -1, engine.detectedNote() + engine.targetNote());
    }
    return 0;
}

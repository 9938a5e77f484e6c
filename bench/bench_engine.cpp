// Speed of the whole engine as a multiple of real time ("x_realtime": seconds of audio
// processed per second of CPU), on a synthetic voice, by mode, sample rate and block size.

#include "pax/Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
enum Setting
{
    transposeOnly,
    withFormant,
    quantize,
    stereoDouble,
    octaveUp
};

const char* const kSettingNames[] = { "TRANSPOSE", "FORMANT", "QUANTIZE", "DOUBLE", "OCTAVE UP" };

pax::Params paramsFor (int setting)
{
    pax::Params p;
    switch (setting)
    {
        case transposeOnly:
            p.pitch = 5.0f;
            break;
        case withFormant:
            p.pitch = 5.0f;
            p.formant = 4.0f;
            break;
        case quantize:
            p.mode = 1;
            p.scale = 1;
            p.retune = 0.1f;
            break;
        case stereoDouble:
            p.pitch = -7.0f;
            p.dbl = true;
            p.width = 0.8f;
            break;
        case octaveUp: // the factory preset "Octave Up"
            p.pitch = 12.0f;
            p.formant = 1.0f;
            break;
        default:
            break;
    }
    return p;
}

// A sung vowel, roughly: a pulse train with a slow vibrato through two resonances, with a
// breath every two seconds so the engine also meets unvoiced stretches.
std::vector<float> voice (double rate, double seconds)
{
    const auto n = (size_t) (rate * seconds);
    std::vector<float> out (n);
    double phase = 0.0, y1 = 0.0, y2 = 0.0, z1 = 0.0, z2 = 0.0;
    auto resonator = [rate] (double hz, double bw, double& a, double& b, double& c)
    {
        c = -std::exp (-6.283185307179586 * bw / rate);
        b = 2.0 * std::exp (-3.141592653589793 * bw / rate) * std::cos (6.283185307179586 * hz / rate);
        a = 1.0 - b - c;
    };
    double a1, b1, c1, a2, b2, c2;
    resonator (700.0, 120.0, a1, b1, c1);
    resonator (1200.0, 140.0, a2, b2, c2);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const bool breath = std::fmod (t, 2.0) > 1.85;
        const double hz = 160.0 * std::exp2 (0.03 * std::sin (6.283185307179586 * 5.0 * t));
        phase += hz / rate;
        double x = 0.0;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            x = breath ? 0.0 : 1.0;
        }
        if (breath)
            x = 0.02 * (std::fmod ((double) i * 0.6180339887, 1.0) - 0.5);
        const double y = a1 * x + b1 * y1 + c1 * y2;
        y2 = y1, y1 = y;
        const double z = a2 * y + b2 * z1 + c2 * z2;
        z2 = z1, z1 = z;
        out[i] = (float) (0.3 * z);
    }
    return out;
}

void engineSpeed (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int setting = (int) state.range (1);
    const int block = (int) state.range (2);
    const auto input = voice (rate, 4.0);
    const pax::Params params = paramsFor (setting);

    pax::Engine engine;
    engine.prepare (rate, block);
    std::vector<float> left ((size_t) block), right ((size_t) block);
    size_t at = 0;
    auto step = [&]
    {
        if (at + (size_t) block > input.size())
            at = 0;
        std::copy (input.begin() + (std::ptrdiff_t) at, input.begin() + (std::ptrdiff_t) at + block, left.begin());
        std::copy (left.begin(), left.end(), right.begin());
        engine.process (left.data(), right.data(), block, params, nullptr, 0);
        at += (size_t) block;
    };
    for (int i = 0; i < (int) rate / block; ++i) // one second to fill the analysis history
        step();

    for (auto _ : state)
    {
        step();
        benchmark::DoNotOptimize (left.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter ((double) state.iterations() * block / rate, benchmark::Counter::kIsRate);
    state.SetLabel (kSettingNames[setting]);
}
} // namespace

BENCHMARK (engineSpeed)
    ->ArgNames ({ "rate", "setting", "block" })
    ->ArgsProduct ({ { 44100, 48000, 96000 },
                     { transposeOnly, withFormant, quantize, stereoDouble, octaveUp },
                     { 64, 512 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();

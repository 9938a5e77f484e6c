// Speed of the whole engine as a multiple of real time ("x_realtime": seconds of audio
// processed per second of CPU), on a synthetic voice, by mode, sample rate and block size.

#include "Signals.h"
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
            p.mode = pax::Mode::quantize;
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

// A sung vowel with a slow vibrato and a breath every two seconds, so the engine also meets
// unvoiced stretches.
std::vector<float> voice (double rate, double seconds)
{
    return paxtest::pulseVoice (
        rate, seconds, [] (double t) { return 160.0 * std::exp2 (0.03 * std::sin (6.283185307179586 * 5.0 * t)); },
        [] (double t) { return std::fmod (t, 2.0) > 1.85; });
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

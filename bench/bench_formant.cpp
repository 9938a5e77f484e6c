// Cost of the formant warp's pieces on their own: the complex transform by length (with and
// without the bit-reversal permutation), and one warp of a voiced grain (a 160 Hz cycle pair
// at 48 kHz, shifted up and down, by the vector code and by the portable code), reported as
// "transforms_per_s" and "grains_per_s".

#include "FormantWarp.h"
#include "VectorCode.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
void fftTransform (benchmark::State& state)
{
    const int n = (int) state.range (0);
    const bool reordered = state.range (1) != 0;
    pax::detail::Fft fft;
    fft.prepare (4096);
    std::vector<float> re0 ((size_t) n), im0 ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        re0[(size_t) i] = (float) std::sin (0.37 * i);
        im0[(size_t) i] = (float) std::cos (0.11 * i);
    }
    auto re = re0, im = im0;
    bool inverse = false;
    for (auto _ : state)
    {
        // Fresh input each time (a copy is cheap beside the transform), so values never grow.
        std::copy (re0.begin(), re0.end(), re.begin());
        std::copy (im0.begin(), im0.end(), im.begin());
        if (reordered)
            fft.transformReordered (re.data(), im.data(), n, inverse);
        else
            fft.transform (re.data(), im.data(), n, inverse);
        inverse = !inverse;
        benchmark::DoNotOptimize (re.data());
        benchmark::ClobberMemory();
    }
    state.counters["transforms_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}

void formantWarp (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    constexpr float period = 300.0f; // 160 Hz
    const float ratio = state.range (0) > 0 ? 1.3348f : 0.7492f;
    const bool portable = state.range (1) != 0;
    const int L = (int) period;
    const int count = 2 * L + 2;
    const float smoothing = period / 2.0f;
    pax::detail::Fft fft;
    fft.prepare (4096);
    const pax::detail::VectorCodeScope path (!portable);
    pax::detail::FormantWarp warp;
    warp.prepare (4096);

    // Two cycles of a buzz through two resonances, under a Hann window.
    std::vector<float> source ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        double s = 0.0;
        for (int h = 1; h * 160.0 < 8000.0; ++h)
        {
            const double f = h * 160.0;
            const double a =
                1.0 / (1.0 + std::pow ((f - 700.0) / 150.0, 2)) + 0.5 / (1.0 + std::pow ((f - 2500.0) / 250.0, 2));
            s += a * std::sin (6.283185307179586 * f * i / rate);
        }
        source[(size_t) i] = (float) (0.1 * s * (0.5 - 0.5 * std::cos (6.283185307179586 * i / (count - 1))));
    }
    std::vector<float> grain ((size_t) (4 * count));
    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), grain.begin());
        benchmark::DoNotOptimize (warp.apply (grain.data(), count, L, smoothing, true, ratio, fft, (int) grain.size()));
        benchmark::ClobberMemory();
    }
    state.counters["grains_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (fftTransform)
    ->ArgNames ({ "n", "reordered" })
    ->ArgsProduct ({ { 64, 128, 256, 512, 1024, 2048 }, { 0, 1 } });
BENCHMARK (formantWarp)->ArgNames ({ "up", "portable" })->ArgsProduct ({ { 0, 1 }, { 0, 1 } });

// Cost of the pitch analysis alone (input conditioning, decimation, detection and pitch
// marks) as a multiple of real time ("x_realtime": seconds of audio analysed per second of
// CPU), on one second of a harmonic voice-like tone with vibrato, by sample rate.

#include "Analysis.h"
#include "Signals.h"
#include "Sizes.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void analysis (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    constexpr int block = 512;
    const auto signal = paxtest::vibratoHarmonics (rate);
    pax::detail::Analysis a;
    a.prepare (pax::detail::deriveSizes (rate));

    for (auto _ : state)
    {
        for (size_t at = 0; at < signal.size(); at += block)
        {
            const size_t end = std::min (signal.size(), at + block);
            for (size_t i = at; i < end; ++i)
                a.push (signal[i], signal[i]);
            a.placeMarks();
        }
        // Keep the record rings from filling up, as the synthesis' trimming does.
        while (a.pitchMarks().size() > 64)
            a.dropOldestMark();
        while (a.pitchTrack().size() > 64)
            a.dropOldestTrackEntry();
        benchmark::DoNotOptimize (a.pitchTrack().newest());
    }
    state.counters["x_realtime"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (analysis)->ArgName ("rate")->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Unit (
    benchmark::kMillisecond);

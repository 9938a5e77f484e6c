// Speed of the melody analysis the render worker runs on every new clip: the engine's pitch
// track of a 32 s take (the race's two sung phrases, one after the other), its notes, its key.
// "x_realtime" is seconds of take analysed per second of CPU.

#include "clip/KeyDetect.h"
#include "clip/Melody.h"

#include "SungVoices.h"

#include <benchmark/benchmark.h>

namespace
{
std::vector<float> take (double rate)
{
    auto out = race::maleVoice (rate).samples;
    const auto female = race::femaleVoice (rate).samples;
    out.insert (out.end(), female.begin(), female.end());
    return out;
}

void melodyTranscription (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const auto samples = take (rate);
    brovik::melody::readingDelay (rate); // measured once per rate, outside the timing
    size_t notes = 0;
    for (auto _ : state)
    {
        const auto t = brovik::melody::transcribe (samples.data(), nullptr, (int64_t) samples.size(), rate);
        notes = t.notes.size();
        benchmark::DoNotOptimize (t.notes.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter ((double) state.iterations() * (double) samples.size() / rate, benchmark::Counter::kIsRate);
    state.counters["notes"] = (double) notes;
}

void melodySegmentationAndKey (benchmark::State& state)
{
    const double rate = 48000.0;
    const auto samples = take (rate);
    const auto track = brovik::melody::trackPitch (samples.data(), nullptr, (int64_t) samples.size(), rate);
    for (auto _ : state)
    {
        const auto notes = brovik::melody::segment (track);
        const auto key = brovik::melody::detectKey (notes);
        benchmark::DoNotOptimize (key.key);
    }
    state.counters["x_realtime"] =
        benchmark::Counter ((double) state.iterations() * (double) samples.size() / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (melodyTranscription)->ArgNames ({ "rate" })->Arg (44100)->Arg (48000)->Unit (benchmark::kMillisecond);
BENCHMARK (melodySegmentationAndKey)->Unit (benchmark::kMillisecond);

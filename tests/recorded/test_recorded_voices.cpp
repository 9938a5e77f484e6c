#include "BandCheck.h"
#include "EngineRender.h"
#include "Measure.h"
#include "PitchErrors.h"
#include "RecordedVoices.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

// The engine on recorded voices (the corpus scripts/fetch-voices.sh fetches from Debian's
// packages; skipped when it has not been fetched). The pitch each output frame should have is
// the input's own, read by the tests' tracker where the tracker-free band check confirms it,
// moved by the transposition; the output is read by the same tracker and checked by the bands.
// The figures are printed per voice; the limits below are floors for the pooled figures, to be
// raised as the engine gets there.

using namespace paxtest;

namespace
{
struct Figures
{
    int frames = 0, within25 = 0, octave = 0, harmonic = 0, judged = 0, bandErrors = 0;
    double runMs = 0.0, bandRunMs = 0.0;
    void add (const Figures& o)
    {
        frames += o.frames;
        within25 += o.within25;
        octave += o.octave;
        harmonic += o.harmonic;
        judged += o.judged;
        bandErrors += o.bandErrors;
        runMs = std::max (runMs, o.runMs);
        bandRunMs = std::max (bandRunMs, o.bandRunMs);
    }
    double withinShare() const { return frames > 0 ? (double) within25 / frames : 0.0; }
    double errorShare() const { return frames > 0 ? (double) (octave + harmonic) / frames : 0.0; }
    double bandShare() const { return judged > 0 ? (double) bandErrors / judged : 0.0; }
};

struct Frame
{
    int64_t at;
    double hz;
};

constexpr double kHopSeconds = 0.02;

// Frames (every 20 ms) where the clean voice has a pitch that the tracker reads, the band
// check confirms (a partial at it and none below or between) and both neighbours agree with
// within 60 cents.
std::vector<Frame> referenceFrames (const std::vector<float>& x, double rate)
{
    const int n = (int) std::lround (0.045 * rate), hop = (int) std::lround (kHopSeconds * rate);
    std::vector<Frame> raw;
    for (int64_t at = 0; at + n <= (int64_t) x.size(); at += hop)
    {
        const double hz = measurePitch (x.data() + at, n, rate, 50.0, 1200.0);
        const int64_t centre = at + n / 2;
        const bool confirmed = hz > 0.0 && checkBands (x, centre, hz, rate).verdict == BandVerdict::ok;
        raw.push_back ({ centre, confirmed ? hz : 0.0 });
    }
    std::vector<Frame> kept;
    for (size_t i = 1; i + 1 < raw.size(); ++i)
        if (raw[i].hz > 0.0 && raw[i - 1].hz > 0.0 && raw[i + 1].hz > 0.0
            && std::abs (cents (raw[i].hz, raw[i - 1].hz)) <= 60.0
            && std::abs (cents (raw[i + 1].hz, raw[i].hz)) <= 60.0)
            kept.push_back (raw[i]);
    return kept;
}

Figures measureShift (const RecordedVoice& voice, const std::vector<Frame>& reference, double semitones, double formant)
{
    const double rate = voice.rate, ratio = std::pow (2.0, semitones / 12.0);
    pax::Params p;
    p.pitch = (float) semitones;
    p.formant = (float) formant;
    const auto out = renderAligned (voice.samples, rate, p);
    Figures f;
    std::vector<std::pair<int64_t, bool>> runs, bandRuns;
    for (const auto& r : reference)
    {
        const double expected = r.hz * ratio;
        const int n = std::max ((int) std::lround (0.045 * rate), (int) std::lround (3.0 * rate / expected));
        const int64_t at = r.at - n / 2;
        if (at < 0 || at + n > (int64_t) out.size())
            continue;
        const double found = measurePitch (out.data() + at, n, rate, std::max (30.0, expected / 3.5),
                                           std::min (0.45 * rate, expected * 3.5));
        const auto reading = classifyReading (found, expected);
        ++f.frames;
        f.within25 += reading == ReadingVerdict::within25 ? 1 : 0;
        f.octave += reading == ReadingVerdict::octave ? 1 : 0;
        f.harmonic += reading == ReadingVerdict::harmonic ? 1 : 0;
        runs.emplace_back (r.at, reading == ReadingVerdict::octave || reading == ReadingVerdict::harmonic);
        const auto band = checkBands (out, r.at, expected, rate);
        if (band.measured)
        {
            ++f.judged;
            const bool wrong = band.verdict == BandVerdict::low || band.verdict == BandVerdict::high;
            f.bandErrors += wrong ? 1 : 0;
            bandRuns.emplace_back (r.at, wrong);
        }
    }
    const auto hop = (int64_t) std::lround (kHopSeconds * rate);
    f.runMs = 1000.0 * longestRun (runs, hop, 2 * hop) / rate;
    f.bandRunMs = 1000.0 * longestRun (bandRuns, hop, 2 * hop) / rate;
    return f;
}

void writeWav (const std::string& path, int format, int bits, const std::vector<double>& interleaved, int channels)
{
    std::ofstream o (path, std::ios::binary);
    auto u32 = [&] (uint32_t v) { o.write (reinterpret_cast<const char*> (&v), 4); };
    auto u16 = [&] (uint16_t v) { o.write (reinterpret_cast<const char*> (&v), 2); };
    const uint32_t bytes = (uint32_t) (interleaved.size() * (size_t) bits / 8);
    o.write ("RIFF", 4);
    u32 (36 + bytes);
    o.write ("WAVEfmt ", 8);
    u32 (16);
    u16 ((uint16_t) format);
    u16 ((uint16_t) channels);
    u32 (44100);
    u32 (44100u * (uint32_t) channels * (uint32_t) bits / 8);
    u16 ((uint16_t) (channels * bits / 8));
    u16 ((uint16_t) bits);
    o.write ("data", 4);
    u32 (bytes);
    for (double v : interleaved)
    {
        if (format == 3 && bits == 32)
        {
            const float f = (float) v;
            o.write (reinterpret_cast<const char*> (&f), 4);
        }
        else if (bits == 16)
            u16 ((uint16_t) (int16_t) std::lround (v * 32767.0));
        else if (bits == 24)
        {
            const auto s = (int32_t) std::lround (v * 8388607.0);
            const char b[3] = { (char) (s & 0xff), (char) ((s >> 8) & 0xff), (char) ((s >> 16) & 0xff) };
            o.write (b, 3);
        }
    }
}
} // namespace

TEST (RecordedVoices, WavFilesReadAsMonoInEveryStoredFormat)
{
    const std::vector<double> stereo{ 0.5, -0.25, -1.0, 0.75, 0.125, 0.125 };
    const std::vector<double> mono{ 0.125, -0.125, 0.125 };
    struct Kind
    {
        int format, bits;
        double tolerance;
    };
    for (const auto& k : { Kind{ 1, 16, 1.0 / 16384 }, Kind{ 1, 24, 1e-6 }, Kind{ 3, 32, 1e-7 } })
    {
        const std::string path = testing::TempDir() + "/voice-" + std::to_string (k.bits) + ".wav";
        writeWav (path, k.format, k.bits, stereo, 2);
        std::vector<float> samples;
        double rate = 0.0;
        std::string error;
        ASSERT_TRUE (readWav (path, samples, rate, error)) << k.bits << " bits: " << error;
        EXPECT_EQ (rate, 44100.0);
        ASSERT_EQ (samples.size(), mono.size()) << k.bits << " bits";
        for (size_t i = 0; i < mono.size(); ++i)
            EXPECT_NEAR (samples[i], mono[i], k.tolerance) << k.bits << " bits, frame " << i;
    }
    std::vector<float> samples;
    double rate = 0.0;
    std::string error;
    EXPECT_FALSE (readWav (testing::TempDir() + "/no-such-voice.wav", samples, rate, error));
    EXPECT_FALSE (error.empty());

    RecordedVoice voice;
    EXPECT_FALSE (findVoice ("no-such-voice", 48000.0, voice, error));
    EXPECT_FALSE (error.empty());
}

// Pooled over every voice of the corpus, each at 48 or 44.1 kHz. Figures when this test was
// written (within 25 cents / octave or harmonic errors): +5 68 % / 10 %, -12 68 % / 27 %,
// +12 65 % / 29 %; now +5 95.0 % / 1.87 %, -12 92.4 % / 1.87 %, +12 94.2 % / 2.99 %. With the
// formants moved and the pitch kept, the note must not change: while the warp's envelope still
// rippled over every other harmonic, FORMANT +5 read 95.2 % / 1.87 % with 0.42 % of frames wrong
// by the band check, -5 94.8 % / 2.20 % / 0.25 %; now +5 95.6 % / 1.50 % / 0.04 %, -5
// 96.0 % / 1.46 % / 0.00 %. The floors stand a little under the figures now, so that the test
// catches a step back (the band check only where the formants move: it reads transpositions of
// the mixes wrong on 1.5 - 2.2 % of frames, most of them where a chord covers the voice).
TEST (RecordedVoices, TransposeKeepsTheVoicesPitch)
{
    std::string why;
    const std::string folder = corpusFolder (&why);
    if (folder.empty())
        GTEST_SKIP() << why;
    const auto manifest = readManifest (folder);
    ASSERT_FALSE (manifest.empty()) << folder << "/manifest.tsv";

    struct Shift
    {
        double semitones, formant;
        double minWithin, maxErrors, maxBandErrors; // floors for the pooled figures
    };
    const Shift shifts[] = { { 5.0, 0.0, 0.945, 0.022, 1.0 },
                             { -12.0, 0.0, 0.915, 0.022, 1.0 },
                             { 12.0, 0.0, 0.935, 0.034, 1.0 },
                             { 0.0, 5.0, 0.95, 0.02, 0.002 },
                             { 0.0, -5.0, 0.95, 0.02, 0.002 } };
    std::printf ("%-8s %-24s %6s %7s %7s %6s %6s %7s %7s %8s %8s\n", "rate", "voice", "shift", "formant", "frames",
                 "in25c", "oct", "harm", "run ms", "band err", "b run ms");
    for (const auto& s : shifts)
    {
        Figures pooled;
        for (size_t v = 0; v < manifest.size(); ++v)
        {
            // Each voice at one of the two rates, in turn (the race measures every voice at both).
            const auto& e = manifest[v];
            const double rate = v % 2 == 0 ? 48000.0 : 44100.0;
            {
                RecordedVoice voice, reference;
                std::string error;
                ASSERT_TRUE (loadVoice (folder, e, rate, voice, error)) << error;
                const auto ref = std::find_if (manifest.begin(), manifest.end(),
                                               [&] (const CorpusEntry& m) { return m.name == e.reference; });
                ASSERT_NE (ref, manifest.end()) << e.name << ": reference " << e.reference;
                ASSERT_TRUE (loadVoice (folder, *ref, rate, reference, error)) << error;
                const auto f = measureShift (voice, referenceFrames (reference.samples, rate), s.semitones, s.formant);
                std::printf ("%-8.0f %-24s %+6.1f %+7.1f %7d %5.1f%% %6d %7d %7.0f %7.1f%% %8.0f\n", rate,
                             e.name.c_str(), s.semitones, s.formant, f.frames, 100.0 * f.withinShare(), f.octave,
                             f.harmonic, f.runMs, 100.0 * f.bandShare(), f.bandRunMs);
                pooled.add (f);
            }
        }
        std::printf (
            "pooled %+5.1f formant %+4.1f: %d frames, %.2f %% within 25 cents, %.2f %% octave or harmonic errors "
            "(longest run %.0f ms), band check %.2f %% (longest run %.0f ms)\n",
            s.semitones, s.formant, pooled.frames, 100.0 * pooled.withinShare(), 100.0 * pooled.errorShare(),
            pooled.runMs, 100.0 * pooled.bandShare(), pooled.bandRunMs);
        EXPECT_GT (pooled.frames, 1000) << "shift " << s.semitones << ", formant " << s.formant
                                        << ": too few frames to judge";
        EXPECT_GE (pooled.withinShare(), s.minWithin) << "shift " << s.semitones << ", formant " << s.formant;
        EXPECT_LE (pooled.errorShare(), s.maxErrors) << "shift " << s.semitones << ", formant " << s.formant;
        EXPECT_LE (pooled.bandShare(), s.maxBandErrors) << "shift " << s.semitones << ", formant " << s.formant;
    }
}

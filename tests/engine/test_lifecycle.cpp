/*
 * Takes engines through prepare, process and reset, and checks the derived sizes, the output and
 * the state left behind. Several tests feed two engines the same samples and want equal output, so
 * that leftover history or a different path shows up as a mismatch. Processing overwrites the
 * buffers it is given, which is why each run starts from its own copy of the voice. Inspector
 * reads internal sizes and the write position, and AllocationScope counts allocations while it is
 * open.
 */
#include "AllocationCounter.h"
#include "Inspector.h"
#include "Signals.h"
#include "pax/Engine.h"
#include "pax/OutputCeiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using pax::detail::Inspector;

namespace
{
// The expected sizes for one sample rate. The rows are filled by position, so the order of these
// fields must match the columns of the table.
struct DerivedRow
{
    double rate;
    int decimation, maxLag, minLag, detectWindow, detectHop, latency;
    int64_t ringSize;
    int fftSize, grainLength;
    double lowpassCorner;
};

// Processes a whole signal in blocks; returns the left output (and right when given).
void run (pax::Engine& e, std::vector<float>& left, std::vector<float>* right, const pax::Params& p, int block = 512)
{
    for (size_t at = 0; at < left.size(); at += (size_t) block)
    {
        // The last block is cut to what remains: 48000 samples in blocks of 512 make 93 full
        // blocks and one of 384.
        const int n = (int) std::min ((size_t) block, left.size() - at);
        e.process (left.data() + at, right != nullptr ? right->data() + at : nullptr, n, p, nullptr, 0);
    }
}
} // namespace

// Holds the derived numbers at common rates, so a changed formula shows at the rate it affects. At
// 48000 a decimation of 4 gives a detector rate of 12000, and 12000 / 1250 = 9.6 gives the
// shortest lag, 9. In every row the ring is the first power of two that holds four seconds (192000
// samples become 262144) and the FFT size is the first power of two above the grain length (3506
// becomes 4096).
TEST (EngineLifecycle, DerivesEverySizeFromTheRate)
{
    // The detector reaches down to 55 Hz and up to 1250 Hz; the latency is the one the engine
    // has always reported (it still fits the longer periods).
    const DerivedRow rows[] = {
        { 8000, 1, 155, 6, 304, 32, 580, 32768, 1024, 597, 3200 },
        { 22050, 2, 213, 8, 402, 44, 1467, 131072, 2048, 1619, 3500 },
        { 44100, 4, 213, 8, 402, 44, 2869, 262144, 4096, 3223, 3500 },
        { 48000, 4, 232, 9, 434, 48, 3109, 262144, 4096, 3506, 3500 },
        { 88200, 7, 243, 10, 453, 50, 5652, 524288, 8192, 6430, 3500 },
        { 96000, 8, 232, 9, 434, 48, 6154, 524288, 8192, 6997, 3500 },
        { 192000, 16, 232, 9, 434, 48, 12244, 1048576, 16384, 13979, 3500 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        pax::Engine e;
        e.prepare (row.rate, 512);
        const auto& s = Inspector::sizes (e);
        EXPECT_EQ (s.sampleRate, row.rate);
        EXPECT_EQ (s.decimation, row.decimation);
        EXPECT_DOUBLE_EQ (s.detectorRate, row.rate / row.decimation);
        EXPECT_EQ (s.maxLag, row.maxLag);
        EXPECT_EQ (s.minLag, row.minLag);
        EXPECT_EQ (s.detectWindow, row.detectWindow);
        EXPECT_EQ (s.detectHop, row.detectHop);
        EXPECT_EQ (e.latency(), row.latency);
        EXPECT_EQ (s.ringSize, row.ringSize);
        EXPECT_EQ (s.fftSize, row.fftSize);
        EXPECT_EQ (s.grainLength, row.grainLength);
        // Five milliseconds, which is 240 samples at 48000, or one period of 200 Hz. The engine's
        // value is compared as a float, hence the cast.
        EXPECT_FLOAT_EQ (s.defaultPeriod, (float) (0.005 * row.rate));
        EXPECT_DOUBLE_EQ (s.lowpassCorner, row.lowpassCorner);
    }
}

// A rate that is not a number, infinite, zero or negative falls back to 48000, while a positive
// finite one is clamped to 8000..768000. So 1 becomes 8000, but 0 becomes 48000.
TEST (EngineLifecycle, UnusableRatesFallBackOrClampAndStillRun)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double asked, used;
    } cases[] = { { std::nan (""), 48000 }, { inf, 48000 }, { -inf, 48000 }, { 0, 48000 },
                  { -44100, 48000 },        { 1, 8000 },    { 7999, 8000 },  { 1e12, 768000 },
                  { 768000, 768000 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.asked);
        pax::Engine e;
        e.prepare (c.asked, 512);
        const auto& s = Inspector::sizes (e);
        EXPECT_EQ (s.sampleRate, c.used);
        // The latency must follow from the rate in use, not the one asked for, or the two would
        // disagree after a fallback or clamp.
        EXPECT_EQ (e.latency(), pax::detail::deriveSizes (c.used).latency);
        EXPECT_GE (s.fftSize, 64);
        EXPECT_GE ((double) s.ringSize, 4.0 * c.used);

        // The tone is made at the rate in use, since the asked one may be NaN or infinite. It goes
        // through in a single call of 4096 samples, although prepare was given 512.
        auto block = paxtest::sine (220.0, c.used, 4096);
        pax::Params p;
        p.formant = 3.0f;
        e.process (block.data(), nullptr, (int) block.size(), p, nullptr, 0);
        for (float x : block)
            ASSERT_TRUE (std::isfinite (x));
    }
}

TEST (EngineLifecycle, SecondPrepareAtTheSameRateIsAFreshStart)
{
    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::vibrato (180.0, 1.5, 5.0, 40.0) }, 48000.0);
    pax::Params p;
    p.mode = pax::Mode::transpose;
    p.pitch = 3.0f;
    p.formant = -2.0f;

    pax::Engine fresh, reused;
    fresh.prepare (48000.0, 512);
    reused.prepare (48000.0, 512);
    // Noise fills the engine with a history unlike the voice, so anything that survives the second
    // prepare should change the comparison below.
    auto history = paxtest::whiteNoise (48000);
    run (reused, history, nullptr, p);
    reused.prepare (48000.0, 512);
    EXPECT_FALSE (reused.pitchValid());
    EXPECT_EQ (reused.detectedNote(), 0.0f);

    auto a = voice.samples, b = voice.samples;
    run (fresh, a, nullptr, p);
    run (reused, b, nullptr, p);
    // Exact equality, with no tolerance: a single differing sample fails, and so would a NaN,
    // which never equals itself.
    ASSERT_EQ (a, b);
    EXPECT_EQ (fresh.detectedNote(), reused.detectedNote());
    EXPECT_EQ (fresh.targetNote(), reused.targetNote());
}

// reset() clears the history as a second prepare does (the output after it is bit for bit a
// fresh engine's, MIDI notes held before it included), and allocates nothing on the way.
TEST (EngineLifecycle, ResetIsAFreshStartThatAllocatesNothing)
{
    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::vibrato (180.0, 1.5, 5.0, 40.0) }, 48000.0);
    // The midi mode is included because held notes are state of their own, which transpose mode
    // would not bring out.
    for (const auto mode : { pax::Mode::transpose, pax::Mode::midi })
    {
        pax::Params p;
        p.mode = mode;
        p.pitch = 3.0f;
        p.formant = -2.0f;
        p.link = true;
        p.dbl = true;

        pax::Engine fresh, reused;
        fresh.prepare (48000.0, 512);
        reused.prepare (48000.0, 512);
        auto history = paxtest::whiteNoise (48000), other = history;
        // Note 67 is switched on and never released, so it is still held when reset() is called.
        const pax::MidiEvent held[] = { { 0, 67, true } };
        reused.process (history.data(), other.data(), 512, p, held, 1);
        run (reused, history, &other, p);

        int64_t allocations = 0;
        {
            // The scope encloses reset() alone, and the count is copied out before it closes. The
            // expectations stay outside so that nothing they allocate is counted.
            const paxtest::AllocationScope scope;
            reused.reset();
            allocations = scope.count();
        }
        EXPECT_EQ (allocations, 0) << "mode " << (int) mode;
        EXPECT_FALSE (reused.pitchValid());
        EXPECT_EQ (reused.detectedNote(), 0.0f);

        // Both channels are compared, each from its own copy, because doubling is on and left and
        // right need not match each other.
        auto aL = voice.samples, aR = voice.samples, bL = voice.samples, bR = voice.samples;
        run (fresh, aL, &aR, p);
        run (reused, bL, &bR, p);
        ASSERT_EQ (aL, bL) << "mode " << (int) mode;
        ASSERT_EQ (aR, bR) << "mode " << (int) mode;
    }

    pax::Engine never;
    never.reset(); // before prepare: nothing to clear, still unusable
    auto x = paxtest::sine (440.0, 48000.0, 256), y = x;
    never.process (x.data(), nullptr, 256, {}, nullptr, 0);
    EXPECT_EQ (x, y);
}

TEST (EngineLifecycle, ProcessLeavesBuffersAloneWhenThereIsNothingToDo)
{
    const auto original = paxtest::sine (440.0, 48000.0, 256);
    auto left = original, right = original;
    pax::Params p;

    pax::Engine unprepared;
    unprepared.process (left.data(), right.data(), (int) left.size(), p, nullptr, 0);
    EXPECT_EQ (left, original);
    EXPECT_EQ (right, original);

    pax::Engine e;
    e.prepare (48000.0, 512);
    e.process (left.data(), right.data(), 0, p, nullptr, 0);
    e.process (left.data(), right.data(), -7, p, nullptr, 0);
    EXPECT_EQ (left, original);
    EXPECT_EQ (right, original);
    // An empty or negative count must not advance the analysis history either, which the untouched
    // buffers alone would not show.
    EXPECT_EQ (Inspector::analysis (e).writePos(), 0);
}

// A null right channel must take the same path as two equal channels. Blocks of 300 also differ
// from the 512 given to prepare, so block edges fall elsewhere.
TEST (EngineLifecycle, MonoInputEqualsStereoWithIdenticalChannels)
{
    const auto voice = paxtest::makeVoice (
        { paxtest::VoiceSegment::steady (200.0, 0.4), paxtest::VoiceSegment::slide (200.0, 260.0, 0.4),
          paxtest::VoiceSegment::gap (0.1), paxtest::VoiceSegment::vibrato (150.0, 0.6, 5.5, 50.0) },
        44100.0);
    pax::Params p;
    p.pitch = -5.0f;
    p.formant = 4.0f;
    p.link = true;

    pax::Engine mono, stereo;
    mono.prepare (44100.0, 512);
    stereo.prepare (44100.0, 512);
    auto m = voice.samples, l = voice.samples, r = voice.samples;
    run (mono, m, nullptr, p, 300);
    run (stereo, l, &r, p, 300);
    EXPECT_EQ (m, l);
    EXPECT_EQ (l, r);
    // Two silent outputs would pass the equalities above, so the signal must be audible too. The
    // first second is skipped, which leaves the vibrato as the part measured.
    EXPECT_GT (paxtest::rms (m.data() + 44100, (int) m.size() - 44100), 0.01);
}

TEST (EngineLifecycle, ProcessNeverAllocates)
{
    const auto voice =
        paxtest::makeVoice ({ paxtest::VoiceSegment::steady (220.0, 0.5), paxtest::VoiceSegment::gap (0.2),
                              paxtest::VoiceSegment::vibrato (140.0, 1.0, 5.0, 60.0) },
                            48000.0, { {}, 0.5f, 0.05f, 3 });
    auto left = voice.samples, right = voice.samples;
    const pax::MidiEvent events[] = { { 3, 60, true }, { 40, 64, true }, { 41, 60, false } };

    pax::Engine e;
    e.prepare (48000.0, 4096);
    // Opened after the voice is built and the engine prepared, since both may allocate; from here
    // to the count below, nothing may.
    const paxtest::AllocationScope scope;
    const int sizes[] = { 1, 7, 64, 512, 333, 2048, 4096, 15, 128 };
    size_t at = 0;
    // The settings cycle with different periods so that they meet in many combinations. Four modes
    // against nine block sizes repeat after 36 blocks, and the voice lasts for about a hundred, so
    // each mode meets each size.
    for (int block = 0; at < left.size(); ++block)
    {
        pax::Params p;
        p.mode = (pax::Mode) (block % 4);
        p.pitch = (float) (block % 9) - 4.0f;
        p.formant = (float) (block % 5) * 3.0f - 6.0f;
        p.link = block % 3 == 0;
        p.dbl = block % 7 == 0;
        p.drive = 0.3f;
        p.tone = -0.4f;
        const int n = (int) std::min ((size_t) sizes[block % 9], left.size() - at);
        // The right channel comes and goes from one block to the next, and every fifth block
        // carries the three events, so these switches happen in mid-stream.
        e.process (left.data() + at, block % 2 == 0 ? right.data() + at : nullptr, n, p, events,
                   block % 5 == 0 ? 3 : 0);
        at += (size_t) n;
    }
    EXPECT_EQ (scope.count(), 0);
}

TEST (EngineLifecycle, HostileSettingsAndSamplesNeverBreakTheStream)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    // Negating the largest value stays within int32_t, whereas negating the smallest would
    // overflow here in the test itself.
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    pax::Params hostile[4];
    hostile[0].pitch = nan, hostile[0].fine = inf, hostile[0].formant = -inf, hostile[0].mix = nan;
    hostile[1].mode = pax::Mode::midi, hostile[1].pitch = 1e30f, hostile[1].formant = 1e30f, hostile[1].link = true;
    hostile[1].glide = inf, hostile[1].output = inf, hostile[1].width = nan;
    hostile[2].mode = pax::Mode::quantize, hostile[2].scale = -big, hostile[2].key = big, hostile[2].retune = -inf;
    hostile[2].tone = nan, hostile[2].drive = inf;
    hostile[3].mode = pax::Mode::robot, hostile[3].robotNote = big, hostile[3].pitch = -1e30f, hostile[3].dbl = true;
    const pax::MidiEvent events[] = { { -5, big, true }, { 1 << 30, -big, true }, { 3, 60, false } };

    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::vibrato (180.0, 2.0, 5.0, 40.0) }, 48000.0);
    auto left = voice.samples, right = voice.samples;
    for (size_t i = 5000; i < 5100; ++i)
        left[i] = (i % 3 == 0) ? nan : (i % 3 == 1 ? inf : -inf);

    pax::Engine e;
    e.prepare (48000.0, 512);
    // Settings change at every block, so the engine also has to move from one extreme set to the
    // next. The non-finite samples, 5000 to 5099, all fall in block 9, which uses hostile[1].
    for (size_t at = 0, block = 0; at < left.size(); at += 512, ++block)
    {
        const int n = (int) std::min ((size_t) 512, left.size() - at);
        e.process (left.data() + at, right.data() + at, n, hostile[block % 4], events, 3);
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (left[i]) && std::isfinite (right[i])) << i;
        ASSERT_LE (std::abs (left[i]), 1.0f) << i;
    }

    // The burst of non-finite input left no trace: the next voice is tracked as before.
    auto again = voice.samples;
    pax::Params p;
    // The same engine carries on without a prepare or reset, so the tracker has to recover by
    // itself under default settings.
    run (e, again, nullptr, p);
    EXPECT_TRUE (e.pitchValid());
    // 180 Hz is about note 53.53, and half a semitone either way leaves room for the vibrato.
    EXPECT_NEAR (e.detectedNote(), 69.0f + 12.0f * std::log2 (180.0f / 440.0f), 0.5f);
}

TEST (EngineLifecycle, HugeFiniteSamplesAreLimitedAndLeaveNoTrace)
{
    // Finite samples far beyond full scale once overflowed the loudness match into a NaN that
    // silenced the output until the next prepare (found by the engine fuzzer).
    const float bursts[] = { 17.0f, 1e10f, 1e20f, -3e38f, std::numeric_limits<float>::max() };
    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::vibrato (180.0, 2.0, 5.0, 40.0) }, 48000.0);
    for (const float burst : bursts)
    {
        SCOPED_TRACE (burst);
        // Both ends of the mix are tried, each with a new engine so that one burst cannot affect
        // the next case.
        for (const float mix : { 0.0f, 1.0f })
        {
            pax::Engine e;
            e.prepare (48000.0, 512);
            pax::Params p;
            p.pitch = 3.0f;
            p.mix = mix;
            auto left = voice.samples, right = voice.samples;
            for (size_t i = 5000; i < 5100; ++i)
                left[i] = right[i] = (i % 2 == 0 ? burst : -burst);
            run (e, left, &right, p);
            for (size_t i = 0; i < left.size(); ++i)
                ASSERT_TRUE (std::isfinite (left[i]) && std::abs (left[i]) <= pax::kOutputCeiling) << i;

            auto again = voice.samples;
            run (e, again, nullptr, p);
            float peak = 0.0f;
            // Only the second half is measured, about a second in, well past the latency of 3109
            // samples.
            for (size_t i = again.size() / 2; i < again.size(); ++i)
                peak = std::max (peak, std::abs (again[i]));
            // Silence would satisfy the finite and ceiling checks, so the voice must be heard
            // again as well as tracked.
            EXPECT_GT (peak, 0.1f) << "mix " << mix;
            EXPECT_TRUE (e.pitchValid());
        }
    }
}

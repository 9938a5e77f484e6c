/*
 * Checks the output stage alone, with no pitch engine running: a small rig writes known signals
 * into ring buffers, calls the stage block by block and collects what comes out. Each signal is a
 * function of the absolute sample position, so a test can recompute what any output sample should
 * hold, one latency later. Input for a block has to be in the rings before the stage runs over it,
 * and the position carries on between runs so that fades, filters and gains continue across a
 * change of settings. Where the dry path must be untouched the comparisons are exact, elsewhere
 * they allow a tolerance.
 */
#include "AllocationCounter.h"
#include "OutputStage.h"
#include "SafeParams.h"
#include "pax/OutputCeiling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

using pax::Params;
using pax::detail::OutputStage;

namespace
{
constexpr double kRate = 48000.0;
// Output sample i belongs to input position i - kLatency. The value is no multiple of the block
// sizes used here (256, 300, 512), so a delayed block starts partway through an earlier written
// one.
constexpr int32_t kLatency = 3109;
constexpr double kTwoPi = 6.283185307179586;

using Signal = std::function<float (int64_t)>;

Signal zero()
{
    return [] (int64_t) { return 0.0f; };
}
Signal sine (double hz, float amp, double phase = 0.0)
{
    // Evaluated from t alone, with no running phase, so the value written to a ring and the value
    // expected later are bit-identical and can be compared with ASSERT_EQ.
    return [=] (int64_t t) { return amp * (float) std::sin (kTwoPi * hz * (double) t / kRate + phase); };
}
Signal constant (float v)
{
    return [=] (int64_t) { return v; };
}

// Plays the engine's part: writes each block's input into the rings at its input position
// (the synthesised voice at the position it belongs to, voiced unless said otherwise, and as
// what the grains were cut from the dry mono itself, so that no lowest band is added back) and
// runs the stage over the block.
struct Rig
{
    // The ring length must be a power of two for the & to wrap. 65536 samples are about 1.37 s at
    // kRate, so the longer runs go round more than once.
    static constexpr int64_t kMask = (1 << 16) - 1;
    std::vector<float> voicedRing = std::vector<float> (kMask + 1);
    std::vector<float> unvoicedRing = std::vector<float> (kMask + 1);
    std::vector<float> voiceRing = std::vector<float> (kMask + 1);
    std::vector<float> dryL = std::vector<float> (kMask + 1);
    std::vector<float> dryR = std::vector<float> (kMask + 1);
    OutputStage stage;
    int64_t pos = 0;
    Signal wet = zero(), unvoicedWet = zero(), left = zero(), right = zero();
    // Tested as a bool in run(): an unset std::function selects the mean of the two dry channels.
    Signal voice;                  // empty: the dry mono
    std::vector<float> outL, outR; // everything produced, indexed by output sample

    // Each Rig owns a freshly prepared stage, so no fade, filter or gain state leaks from one case
    // into the next.
    Rig() { stage.prepare (kRate); }

    // Hands out raw pointers into the vectors above. They stay valid because those vectors are
    // never resized after construction.
    OutputStage::Rings rings()
    {
        OutputStage::Rings r;
        r.voiced = voicedRing.data();
        r.unvoiced = unvoicedRing.data();
        r.voice = voiceRing.data();
        r.dryLeft = dryL.data();
        r.dryRight = dryR.data();
        r.mask = kMask;
        return r;
    }

    // Appends n samples to outL, and to outR only when stereo, so outR stays empty in a mono run.
    // The last block may be short: 20000 samples in blocks of 300 end with one of 200.
    void run (int n, const Params& p, bool stereo = true, int block = 256)
    {
        std::vector<float> l ((size_t) block), r ((size_t) block);
        for (int done = 0; done < n; done += block)
        {
            const int m = std::min (block, n - done);
            for (int i = 0; i < m; ++i)
            {
                const int64_t t = pos + i;
                const auto at = (size_t) (t & kMask);
                // The voice is added to the slot, as overlapping grains would be, while the dry
                // rings are overwritten. The rig never zeroes these two rings, so once a run
                // wraps, levels stay right only if the stage has cleared what it consumed.
                voicedRing[at] += wet (t);
                unvoicedRing[at] += unvoicedWet (t);
                dryL[at] = left (t);
                dryR[at] = stereo ? right (t) : left (t);
                voiceRing[at] = voice ? voice (t) : (dryL[at] + dryR[at]) * 0.5f;
            }
            // A null right pointer is what tells the stage that the output is mono.
            stage.process (rings(), pos, kLatency, l.data(), stereo ? r.data() : nullptr, m, p,
                           pax::detail::isNeutral (p));
            outL.insert (outL.end(), l.begin(), l.begin() + m);
            if (stereo)
                outR.insert (outR.end(), r.begin(), r.begin() + m);
            pos += m;
        }
    }
};

// Settings that keep the processed path (not neutral) and change nothing else.
Params processed()
{
    Params p;
    p.pitch = 1.0f;
    return p;
}

// Covers [from, to), which must not be empty because the sum is divided by its length.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += (double) x[i] * x[i];
    return std::sqrt (s / (double) (to - from));
}

// Least-squares weights of x on two signals over [from, to).
std::pair<double, double> project (const std::vector<float>& x, const Signal& a, const Signal& b, int64_t from,
                                   int64_t to, int64_t delay)
{
    // Accumulates the normal equations of x = wa * a + wb * b; delay turns an output index back
    // into the input position the two signals are defined on.
    double aa = 0, ab = 0, bb = 0, xa = 0, xb = 0;
    for (int64_t i = from; i < to; ++i)
    {
        const double va = a (i - delay), vb = b (i - delay), v = x[(size_t) i];
        aa += va * va, ab += va * vb, bb += vb * vb, xa += v * va, xb += v * vb;
    }
    // Zero if a and b are proportional, so callers need two independent signals. A sine and a
    // cosine of one frequency make ab nearly vanish and keep this well away from zero.
    const double det = aa * bb - ab * ab;
    return { (xa * bb - xb * ab) / det, (xb * aa - xa * ab) / det };
}
} // namespace

TEST (OutputStage, MixZeroIsTheInputDelayedByExactlyTheLatency)
{
    Rig rig;
    rig.wet = sine (330.0, 0.8);
    rig.left = sine (220.0, 0.5);
    rig.right = sine (440.0, 0.25, 1.0);
    Params p = processed();
    p.mix = 0.0f;
    // Tone and drive are set away from rest to show that neither reaches the dry share.
    p.tone = -1.0f;
    p.drive = 0.7f;
    rig.run (20000, p, true, 300);
    for (size_t i = 0; i < rig.outL.size(); ++i)
    {
        const int64_t t = (int64_t) i - kLatency;
        ASSERT_EQ (rig.outL[i], t < 0 ? 0.0f : rig.left (t)) << i;
        ASSERT_EQ (rig.outR[i], t < 0 ? 0.0f : rig.right (t)) << i;
    }
}

TEST (OutputStage, NeutralSettingsFadeToTheExactDryInputIn25ms)
{
    const int fade = (int) (0.025 * kRate);
    Rig rig;
    rig.wet = zero(); // the processed voice is silent, so the output is the dry share alone
    rig.left = sine (200.0, 0.5);
    rig.right = sine (300.0, 0.4);
    // Running past the latency first puts real dry signal at the output when the settings switch,
    // otherwise the fade would have nothing to show.
    rig.run (kLatency + 4800, processed());
    const size_t switchAt = rig.outL.size();

    Params neutral;
    neutral.link = true; // no pitch change, so linking moves nothing either
    rig.run (4800, neutral);
    for (int i = 1; i < fade; i += 97)
    {
        const size_t j = switchAt + (size_t) i;
        const float dry = rig.left ((int64_t) j - kLatency);
        // Near a zero crossing the division below would magnify rounding into a false error.
        if (std::abs (dry) < 0.05f)
            continue;
        // The first sample after the switch already carries one step, hence i + 1. With a fade of
        // 1200 samples the share reaches 0.5 at i + 1 = 600.
        const double share = 0.5 - 0.5 * std::cos (3.141592653589793 * (double) (i + 1) / fade);
        EXPECT_NEAR (rig.outL[j] / dry, share, 2e-3) << "raised-cosine share " << i << " samples in";
    }
    for (size_t j = switchAt + (size_t) fade + 1; j < rig.outL.size(); ++j)
    {
        ASSERT_EQ (rig.outL[j], rig.left ((int64_t) j - kLatency)) << j;
        ASSERT_EQ (rig.outR[j], rig.right ((int64_t) j - kLatency)) << j;
    }

    // One semitone fades back to the processed voice (silence here) over the same time.
    const size_t back = rig.outL.size();
    rig.run (4800, processed());
    // A quarter of the way back, at output 13009, the delayed input position is 9900. That is
    // 41.25 periods of the 200 Hz sine, so the dry input is at its crest of 0.5 and a remaining
    // share must show.
    EXPECT_GT (std::abs (rig.outL[back + (size_t) fade / 4]), 0.0f);
    for (size_t j = back + (size_t) fade + 1; j < rig.outL.size(); ++j)
        ASSERT_EQ (rig.outL[j], 0.0f) << j;
}

TEST (OutputStage, FirstCallTakesTheNeutralStateWithoutAFade)
{
    Rig rig;
    rig.wet = sine (500.0, 0.3);
    rig.left = rig.right = sine (200.0, 0.5);
    rig.run (kLatency + 100, Params());
    for (size_t j = kLatency; j < rig.outL.size(); ++j)
        ASSERT_EQ (rig.outL[j], rig.left ((int64_t) j - kLatency));
}

TEST (OutputStage, DoubleAndWidthPlaceDryAndProcessedVoices)
{
    // Processed = cosine, dry = sine of the same level: the matching gain stays at 1, and each
    // channel's share of the two voices comes out of a least-squares fit.
    struct Case
    {
        float width;
        bool stereo;
        double leftDry, leftWet, rightDry, rightWet;
    };
    // The left channel's dry share is 0.5 + width / 2 and the right's is the mirror image: width
    // 0.5 gives 0.75 and 0.25. Folding to mono averages the two channels, so full width ends at
    // half of each voice.
    const Case cases[] = {
        { 1.0f, true, 1.0, 0.0, 0.0, 1.0 },
        { 0.0f, true, 0.5, 0.5, 0.5, 0.5 },
        { 0.5f, true, 0.75, 0.25, 0.25, 0.75 },
        { 1.0f, false, 0.5, 0.5, 0, 0 }, // mono output folds the double down
    };
    for (const auto& c : cases)
    {
        Rig rig;
        const Signal dry = sine (441.0, 0.4);
        rig.wet = sine (441.0, 0.4, kTwoPi / 4);
        rig.left = rig.right = dry;
        Params p = processed();
        p.dbl = true;
        p.width = c.width;
        const int n = kLatency + 48000;
        rig.run (n, p, c.stereo);
        // Fits only the last half second, leaving the latency and the start of the signal out of
        // the weights.
        const int64_t from = n - 24000;
        const auto [ld, lw] = project (rig.outL, dry, rig.wet, from, n, kLatency);
        EXPECT_NEAR (ld, c.leftDry, 0.01) << "width " << c.width;
        EXPECT_NEAR (lw, c.leftWet, 0.01) << "width " << c.width;
        if (c.stereo)
        {
            const auto [rd, rw] = project (rig.outR, dry, rig.wet, from, n, kLatency);
            EXPECT_NEAR (rd, c.rightDry, 0.01) << "width " << c.width;
            EXPECT_NEAR (rw, c.rightWet, 0.01) << "width " << c.width;
        }
    }
}

TEST (OutputStage, LoudnessMatchingWithinItsLimits)
{
    struct Case
    {
        float wetAmp, dryAmp;
        double gain;
    };
    // The gain wanted is dry / wet, held between 0.35 and 2.8: 0.5 / 0.05 = 10 stops at 2.8, and
    // 0.1 / 0.5 = 0.2 stops at 0.35.
    const Case cases[] = { { 0.2f, 0.4f, 2.0 }, { 0.4f, 0.2f, 0.5 }, { 0.05f, 0.5f, 2.8 }, { 0.5f, 0.1f, 0.35 } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.wet = sine (300.0, c.wetAmp);
        rig.left = rig.right = sine (300.0, c.dryAmp, 1.0);
        // Four seconds let the gain settle; the last 9600 samples measured are 60 whole periods of
        // 300 Hz, so the RMS carries no partial cycle.
        rig.run (kLatency + 4 * 48000, processed());
        const size_t end = rig.outL.size();
        EXPECT_NEAR (rms (rig.outL, end - 9600, end) / (c.wetAmp / std::sqrt (2.0)), c.gain, 0.01 * c.gain)
            << c.wetAmp << " against " << c.dryAmp;
    }
}

TEST (OutputStage, ToneIsAOnePoleAtItsCorner)
{
    // Impulse response of the processed path (no dry signal, so no matching): its decay per
    // sample is the pole, exp(-2 pi fc / rate), and its sum the DC gain.
    struct Case
    {
        float tone;
        double cornerHz;
        double dcGain;
    };
    // Half settings sit at the geometric mean of the end corners: sqrt(18000 * 700) is about 3550
    // Hz for the low-pass side and sqrt(20 * 1500) about 173 Hz for the high-pass side. A low-pass
    // passes DC whole, a high-pass removes it.
    const Case cases[] = {
        { -1.0f, 700.0, 1.0 },
        { -0.5f, 18000.0 * std::sqrt (0.03888888888888889), 1.0 },
        { 0.5f, 20.0 * std::sqrt (75.0), 0.0 },
        { 1.0f, 1500.0, 0.0 },
        { -7.0f, 700.0, 1.0 }, // clamped to -1
        { 3.0f, 1500.0, 0.0 }, // clamped to +1
    };
    for (const auto& c : cases)
    {
        Rig rig;
        const int64_t at = 100;
        rig.wet = [=] (int64_t t) { return t == at ? 0.5f : 0.0f; };
        Params p = processed();
        p.tone = c.tone;
        rig.run (kLatency + 48000, p);
        const size_t i0 = (size_t) (kLatency + at);
        // Taken ten samples into the tail, clear of the high-pass's direct first sample, where
        // successive values differ only by the pole. A 700 Hz corner gives about 0.912.
        const double pole = (double) rig.outL[i0 + 11] / rig.outL[i0 + 10];
        EXPECT_NEAR (-std::log (pole) * kRate / kTwoPi, c.cornerHz, 0.001 * c.cornerHz) << "tone " << c.tone;
        double sum = 0.0;
        for (size_t i = i0; i < rig.outL.size(); ++i)
            sum += rig.outL[i];
        EXPECT_NEAR (sum / 0.5, c.dcGain, 1e-3) << "tone " << c.tone;
    }

    Rig flat;
    flat.wet = sine (5000.0, 0.3);
    flat.run (kLatency + 2000, processed());
    for (size_t j = kLatency; j < flat.outL.size(); ++j)
        ASSERT_EQ (flat.outL[j], flat.wet ((int64_t) j - kLatency)) << "tone 0 leaves the voice alone";
}

TEST (OutputStage, OutputGainIsClampedAndSparesTheDryShare)
{
    struct Case
    {
        float output, mix;
        double gain; // of the processed share
    };
    // Output is held to -24 to +12 dB and mix to 0 to 1. At -24 dB and mix 0.5 the gain is 0.063,
    // so the result is 0.1 + 0.1 * 0.063 = 0.1063.
    const Case cases[] = {
        { -40.0f, 1.0f, std::pow (10.0, -24.0 / 20.0) },
        { -24.0f, 1.0f, std::pow (10.0, -24.0 / 20.0) },
        { 6.0f, 1.0f, std::pow (10.0, 6.0 / 20.0) },
        { 12.0f, 1.0f, std::pow (10.0, 12.0 / 20.0) },
        { 20.0f, 1.0f, std::pow (10.0, 12.0 / 20.0) },
        { -24.0f, 0.5f, std::pow (10.0, -24.0 / 20.0) },
        { 0.0f, -3.0f, 1.0 },
        { 0.0f, 5.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        // Equal dry and processed levels keep the matching gain at exactly 1.
        Rig rig;
        rig.wet = rig.left = rig.right = constant (0.2f);
        Params p = processed();
        p.output = c.output;
        p.mix = c.mix;
        rig.run (kLatency + 1000, p);
        const double mixC = std::clamp ((double) c.mix, 0.0, 1.0);
        EXPECT_NEAR (rig.outL.back(), 0.2 * (1.0 - mixC) + 0.2 * mixC * c.gain, 1e-6) << c.output << " dB";
    }
}

TEST (OutputStage, LimiterHoldsTheCeilingAndReleasesIn150ms)
{
    Rig rig;
    const int64_t spike = 1000;
    // The steady 0.1 around the spike acts as a probe: dividing later output by 0.1 reads the
    // limiter's gain directly.
    rig.wet = [=] (int64_t t) { return t == spike ? 2.0f : 0.1f; };
    rig.run (kLatency + 48000, processed());
    const size_t i0 = (size_t) (kLatency + spike);
    EXPECT_NEAR (rig.outL[i0], pax::kOutputCeiling, 1e-6f);
    EXPECT_NEAR (rig.outL[i0 + 1] / 0.1, pax::kOutputCeiling / 2.0, 1e-3)
        << "the gain drops at once to the ceiling / 2";

    // 1 - gain decays as exp(-t / 150 ms).
    const size_t tau = (size_t) (0.15 * kRate);
    const double g0 = 1.0 - rig.outL[i0 + 1] / 0.1;
    const double g1 = 1.0 - rig.outL[i0 + 1 + tau] / 0.1;
    EXPECT_NEAR (g1 / g0, std::exp (-1.0), 0.01);

    // Loud noise through a hot output gain and drive never passes the ceiling.
    Rig loud;
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-4.0f, 4.0f);
    std::vector<float> noise (1 << 17);
    for (auto& v : noise)
        v = u (rng);
    loud.wet = [&] (int64_t t) { return noise[(size_t) t % noise.size()]; };
    // Stepping through the same noise seven samples at a time gives a dry signal that does not
    // line up with the processed one.
    loud.left = [&] (int64_t t) { return noise[(size_t) (t * 7) % noise.size()]; };
    loud.right = loud.left;
    Params p = processed();
    p.output = 12.0f;
    p.mix = 0.6f;
    loud.run (kLatency + 48000, p);
    for (float v : loud.outL)
        ASSERT_LE (std::abs (v), pax::kOutputCeiling * (1.0f + 1e-6f));
    for (float v : loud.outR)
        ASSERT_LE (std::abs (v), pax::kOutputCeiling * (1.0f + 1e-6f));
}

TEST (OutputStage, AnySettingsGiveFiniteLimitedOutputWithoutAllocating)
{
    std::mt19937 rng (11);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               1e30f,
                               -1e30f,
                               0.0f,
                               0.5f,
                               -0.5f,
                               2.0f };
    auto field = [&] { return specials[rng() % std::size (specials)]; };
    Rig rig;
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    rig.wet = [&] (int64_t) { return 3.0f * u (rng); };
    rig.left = rig.right = [&] (int64_t t) { return t % 5000 == 0 ? 1.0f : 0.0f; };
    for (int round = 0; round < 60; ++round)
    {
        Params raw;
        // Yields mode values from -1 to 4.
        raw.mode = (pax::Mode) ((int) (rng() % 6) - 1);
        raw.pitch = field(), raw.fine = field(), raw.formant = field(), raw.mix = field();
        raw.drive = field(), raw.tone = field(), raw.width = field(), raw.output = field();
        raw.dbl = rng() % 2;
        const size_t before = rig.outL.size();
        // Allocated before the counting scope opens, so that only the sanitising and the stage's
        // own work are counted.
        std::vector<float> l (512), r (512);
        paxtest::AllocationScope scope;
        const Params safe = pax::detail::sanitised (raw);
        // Called directly because run() grows vectors, which would be counted as allocations. No
        // new input is written for this block, so the stage works on whatever the rings hold
        // there.
        rig.stage.process (rig.rings(), rig.pos, kLatency, l.data(), r.data(), 512, safe,
                           pax::detail::isNeutral (safe));
        EXPECT_EQ (scope.count(), 0);
        // Advanced by hand as run() would do, keeping the stage's blocks contiguous.
        rig.pos += 512;
        rig.run (512, pax::detail::sanitised (raw), round % 3 != 0);
        for (size_t i = before; i < rig.outL.size(); ++i)
            ASSERT_TRUE (std::isfinite (rig.outL[i]) && std::abs (rig.outL[i]) <= pax::kOutputCeiling * (1.0f + 1e-6f));
        for (float v : l)
            ASSERT_TRUE (std::isfinite (v) && std::abs (v) <= pax::kOutputCeiling * (1.0f + 1e-6f));
    }
}

TEST (OutputStage, LimitedSamplesNeverRoundAboveTheCeiling)
{
    // The ceiling / peak is rounded, and so is the product: without a final clamp some peaks came out
    // an ulp or two above the ceiling (found by the engine fuzzer).
    Rig rig;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> u (1.0f, 8.0f);
    std::vector<float> peaks (4096);
    for (auto& v : peaks)
        v = u (rng);
    // Peaks from 1 to 8 with alternating sign put a different limiting ratio, and so a different
    // rounding, on nearly every sample.
    rig.wet = [&] (int64_t t) { return (t % 2 == 0 ? 1.0f : -1.0f) * peaks[(size_t) t % peaks.size()]; };
    rig.left = rig.right = rig.wet;
    Params p = processed();
    p.mix = 0.5f;
    rig.run (kLatency + 20000, p);
    for (size_t i = 0; i < rig.outL.size(); ++i)
    {
        // No tolerance here, unlike the other limiter checks: a single ulp above the ceiling
        // fails.
        ASSERT_LE (std::abs (rig.outL[i]), pax::kOutputCeiling) << i;
        ASSERT_LE (std::abs (rig.outR[i]), pax::kOutputCeiling) << i;
    }
}

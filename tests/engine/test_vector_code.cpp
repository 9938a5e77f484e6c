// Every loop with a vector version beside a plain one, run both ways on the same input and
// compared: bit for bit where the code promises the same bits (the analysis sums, the
// reordering, the interleave, the fold's sequence), otherwise within the tolerance stated at
// each case, a few float roundings. Without AVX2 on the machine there is nothing to compare.

#include "Fft.h"
#include "Kernels.h"
#include "SpectrumKernels.h"
#include "VectorCode.h"
#include "pax/Engine.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace
{
using pax::detail::VectorCodeScope;

std::vector<float> randomValues (int n, uint32_t seed, float low = -1.0f, float high = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> value (low, high);
    std::vector<float> v ((size_t) std::max (n, 0));
    for (auto& x : v)
        x = value (rng);
    return v;
}

// Runs f once with the plain code and once with the vector code; f fills its output.
template <typename Out>
void bothPaths (const std::function<void (Out&)>& f, Out& plain, Out& vector)
{
    {
        const VectorCodeScope path (false);
        f (plain);
    }
    const VectorCodeScope path (true);
    f (vector);
}

bool sameBits (const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// The largest difference over the largest magnitude of the plain result.
double relativeDifference (const std::vector<float>& plain, const std::vector<float>& vector)
{
    double peak = 0.0, worst = 0.0;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        peak = std::max (peak, (double) std::abs (plain[i]));
        worst = std::max (worst, (double) std::abs (plain[i] - vector[i]));
    }
    return peak > 0.0 ? worst / peak : worst;
}

// cos and -sin of 2 pi k / L for k <= L / 4.
struct Quarter
{
    explicit Quarter (int L)
    {
        for (int k = 0; k <= L / 4; ++k)
        {
            c.push_back ((float) std::cos (6.283185307179586 * k / L));
            s.push_back (-(float) std::sin (6.283185307179586 * k / L));
        }
    }
    std::vector<float> c, s;
};

class VectorCode : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!pax::detail::processorHasVectorCode())
            GTEST_SKIP() << "this processor has no AVX2 and FMA: the vector code never runs here";
    }
};
} // namespace

TEST (VectorCodeSwitch, TurnsTheVectorCodeOffAndBack)
{
    {
        const VectorCodeScope path (false);
        EXPECT_FALSE (pax::detail::vectorCode());
        pax::detail::Fft fft;
        fft.prepare (64);
        EXPECT_FALSE (fft.vectorised());
    }
    EXPECT_EQ (pax::detail::vectorCode(), pax::detail::processorHasVectorCode());
}

// Lengths with and without a tail past the last full group of eight.
TEST_F (VectorCode, AnalysisSumsGiveTheSameBits)
{
    for (int n : { 0, 1, 7, 8, 9, 63, 64, 65, 301, 600 })
    {
        SCOPED_TRACE (n);
        const auto x = randomValues (n + 3, (uint32_t) n + 1), y = randomValues (n + 3, (uint32_t) n + 100);
        std::vector<double> a (n), b (n);
        for (int i = 0; i < n; ++i)
        {
            a[(size_t) i] = x[(size_t) i];
            b[(size_t) i] = y[(size_t) i];
        }
        std::vector<double> plain, vector;
        bothPaths<std::vector<double>> (
            [&] (std::vector<double>& out)
            {
                out.assign (3, 0.0);
                out[0] = pax::detail::sumSquaredDifference (x.data(), y.data(), n);
                pax::detail::crossAndEnergy (a.data(), b.data(), n, out[1], out[2]);
            },
            plain, vector);
        EXPECT_TRUE (sameBits (plain, vector));

        // The detector's difference curve over stretches of n samples, every lag up to 40.
        const int maxLag = 40;
        const auto frame = randomValues (n + 3 * maxLag + 8, (uint32_t) n + 200);
        std::vector<float> plainCurve, vectorCurve;
        bothPaths<std::vector<float>> (
            [&] (std::vector<float>& out)
            {
                out.assign ((size_t) maxLag, 0.0f);
                pax::detail::symmetricDifferences (frame.data(), maxLag, n, maxLag, out.data());
            },
            plainCurve, vectorCurve);
        EXPECT_TRUE (sameBits (plainCurve, vectorCurve));
        std::vector<float> portable ((size_t) maxLag);
        pax::detail::symmetricDifferencesPortable (frame.data(), maxLag, n, maxLag, portable.data());
        EXPECT_TRUE (sameBits (plainCurve, portable));
    }
}

// The reordering is a permutation: the same bits. The transform's butterflies round
// differently with fused multiply-adds: within 1e-6 of the spectrum's peak (measured up to
// 1.5e-7).
TEST_F (VectorCode, FftAgreesAndItsReorderingGivesTheSameBits)
{
    pax::detail::Fft fft;
    fft.prepare (4096);
    for (int n = 2; n <= 4096; n *= 2)
        for (bool inverse : { false, true })
        {
            SCOPED_TRACE (testing::Message() << n << (inverse ? " inverse" : " forward"));
            const auto re0 = randomValues (n, (uint32_t) n), im0 = randomValues (n, (uint32_t) n + 7);
            std::vector<float> plain, vector, plainOrder, vectorOrder;
            bothPaths<std::vector<float>> (
                [&] (std::vector<float>& out)
                {
                    auto re = re0, im = im0;
                    fft.transform (re.data(), im.data(), n, inverse);
                    out = re;
                    out.insert (out.end(), im.begin(), im.end());
                },
                plain, vector);
            EXPECT_LT (relativeDifference (plain, vector), 1e-6);
            bothPaths<std::vector<float>> (
                [&] (std::vector<float>& out)
                {
                    out.assign ((size_t) n, 0.0f);
                    fft.reorder (re0.data(), out.data(), n);
                },
                plainOrder, vectorOrder);
            EXPECT_TRUE (sameBits (plainOrder, vectorOrder));
        }
}

// The formant warp's loops over bins, at the lengths the warp uses and at the shortest ones.
// Tolerances (the worst measured in brackets): the real transform's split and join round
// differently with fused multiply-adds: 1e-6 of the largest value (1.0e-7); the cosine
// transform's unfold takes its running sum in another order: 1e-5 of the largest value
// (1.0e-6 at 2048 bins); the log of the magnitude, a polynomial against the library's: 4e-6
// in log units, two roundings of the largest values (9.5e-7); the warp's gains, where the
// bin's source position k / ratio is rounded differently (a product by 1 / ratio) on an
// envelope that moves up to 0.2 log units per bin: 1e-4 of each bin (3.4e-5). The interleave
// and the fold's sequence are the same bits.
TEST_F (VectorCode, FormantWarpLoopsAgree)
{
    for (int P : { 2, 4, 16, 64, 512, 2048 })
    {
        SCOPED_TRACE (testing::Message() << "P " << P);
        const Quarter split (2 * P);
        const auto zr = randomValues (P + 1, 11u * P), zi = randomValues (P + 1, 13u * P);
        std::vector<float> plain, vector;
        bothPaths<std::vector<float>> (
            [&] (std::vector<float>& out)
            {
                std::vector<float> re ((size_t) P + 1), im ((size_t) P + 1), jr ((size_t) P), ji ((size_t) P);
                pax::detail::splitRealSpectrum (zr.data(), zi.data(), P, split.c.data(), split.s.data(), re.data(),
                                                im.data(), pax::detail::vectorCode());
                pax::detail::joinRealSpectrum (zr.data(), zi.data(), P, split.c.data(), split.s.data(), jr.data(),
                                               ji.data(), pax::detail::vectorCode());
                out = re;
                for (const auto* part : { &im, &jr, &ji })
                    out.insert (out.end(), part->begin(), part->end());
            },
            plain, vector);
        EXPECT_LT (relativeDifference (plain, vector), 1e-6) << "split and join";

        // The cosine transform's fold over N = 2P + 1 values and the unfold of its bins.
        const int N = 2 * P;
        const Quarter fold (2 * N);
        const auto y = randomValues (N + 1, 17u * P);
        std::vector<float> plainFold, vectorFold;
        float plainFirst = 0.0f, vectorFirst = 0.0f;
        {
            const VectorCodeScope path (false);
            plainFold.assign ((size_t) N, 0.0f);
            plainFirst = pax::detail::foldEven (y.data(), N, fold.c.data(), fold.s.data(), plainFold.data(), false);
        }
        vectorFold.assign ((size_t) N, 0.0f);
        vectorFirst = pax::detail::foldEven (y.data(), N, fold.c.data(), fold.s.data(), vectorFold.data(), true);
        EXPECT_TRUE (sameBits (plainFold, vectorFold)) << "fold";
        EXPECT_LT (std::abs (plainFirst - vectorFirst), 1e-6 * (double) N) << "fold's first output";
        bothPaths<std::vector<float>> (
            [&] (std::vector<float>& out)
            {
                out.assign ((size_t) N + 1, 0.0f);
                pax::detail::unfoldCosine (zr.data(), zi.data(), 0.5f, N, out.data(), pax::detail::vectorCode());
            },
            plain, vector);
        EXPECT_LT (relativeDifference (plain, vector), 1e-5) << "unfold";

        bothPaths<std::vector<float>> (
            [&] (std::vector<float>& out)
            {
                out.assign ((size_t) 2 * (P + 1), 0.0f);
                pax::detail::interleave (zr.data(), zi.data(), P + 1, 1.0f / 64.0f, out.data(),
                                         pax::detail::vectorCode());
            },
            plain, vector);
        EXPECT_TRUE (sameBits (plain, vector)) << "interleave";

        // Magnitudes over 160 dB, as a grain's spectrum has them.
        std::vector<float> re = randomValues (P + 1, 19u * P), im = randomValues (P + 1, 23u * P);
        for (int k = 0; k <= P; ++k)
        {
            const auto g = (float) std::pow (10.0, -8.0 * k / (P + 1));
            re[(size_t) k] *= g;
            im[(size_t) k] *= g;
        }
        bothPaths<std::vector<float>> (
            [&] (std::vector<float>& out)
            {
                out.assign ((size_t) P + 1, 0.0f);
                pax::detail::logMagnitude (re.data(), im.data(), P + 1, out.data(), pax::detail::vectorCode());
            },
            plain, vector);
        double worstLog = 0.0;
        for (size_t k = 0; k < plain.size(); ++k)
            worstLog = std::max (worstLog, (double) std::abs (plain[k] - vector[k]));
        EXPECT_LT (worstLog, 4e-6) << "log magnitude";

        if (P < 16)
            continue; // the vector warp needs 16 bins, and the plain one runs below that
        std::vector<float> env ((size_t) P + 17);
        for (int k = 0; k < P + 17; ++k)
            env[(size_t) k] = (float) (-3.0 * k / P + 1.5 * std::sin (0.05 * k) + 0.3 * std::sin (0.7 * k));
        // The spectrum's own envelope, as from a narrower window: near env, not equal to it.
        std::vector<float> local (env);
        for (int k = 0; k < P + 17; ++k)
            local[(size_t) k] += (float) (0.4 * std::cos (0.11 * k));
        for (float ratio : { 0.5f, 0.7492f, 1.0f, 1.3348f, 2.0f })
        {
            SCOPED_TRACE (ratio);
            bothPaths<std::vector<float>> (
                [&] (std::vector<float>& out)
                {
                    std::vector<float> wr ((size_t) P + 1, 1.0f), wi ((size_t) P + 1, 0.5f);
                    pax::detail::warpSpectrum (wr.data(), wi.data(), env.data(), local.data(), P, ratio,
                                               pax::detail::vectorCode());
                    out = wr;
                    out.insert (out.end(), wi.begin(), wi.end());
                },
                plain, vector);
            double worstGain = 0.0;
            for (size_t k = 0; k < plain.size(); ++k)
                worstGain = std::max (worstGain, std::abs ((double) vector[k] / plain[k] - 1.0));
            EXPECT_LT (worstGain, 1e-4) << "warp";
        }
    }
}

// Without the formant warp every vector loop the engine runs is one that promises the same
// bits, so whole renders are the same on both paths; with it, the output differs by rounding
// carried through the log envelope, held here to 70 dB below the signal (measured 84 dB).
TEST_F (VectorCode, EngineRendersAgree)
{
    const auto voice = paxtest::makeVoice (
        { paxtest::VoiceSegment::slide (150.0, 260.0, 0.6), paxtest::VoiceSegment::vibrato (210.0, 0.5, 5.5, 40.0) },
        48000.0);
    struct Case
    {
        const char* name;
        pax::Params params;
        bool sameBits;
    };
    pax::Params transpose, quantize, formant;
    transpose.pitch = 5.0f;
    quantize.mode = pax::Mode::quantize;
    quantize.scale = 1;
    formant.formant = 5.0f;
    for (const auto& c : { Case{ "TRANSPOSE +5", transpose, true }, Case{ "QUANTIZE", quantize, true },
                           Case{ "FORMANT +5", formant, false } })
    {
        SCOPED_TRACE (c.name);
        std::vector<float> plain, vector;
        bothPaths<std::vector<float>> (
            [&] (std::vector<float>& out)
            {
                pax::Engine engine;
                engine.prepare (48000.0, 512);
                out = voice.samples;
                for (size_t at = 0; at < out.size(); at += 512)
                    engine.process (out.data() + at, nullptr, (int) std::min<size_t> (512, out.size() - at), c.params,
                                    nullptr, 0);
            },
            plain, vector);
        if (c.sameBits)
        {
            EXPECT_TRUE (sameBits (plain, vector));
            continue;
        }
        double power = 0.0, error = 0.0;
        for (size_t i = 0; i < plain.size(); ++i)
        {
            power += (double) plain[i] * plain[i];
            error += ((double) plain[i] - vector[i]) * ((double) plain[i] - vector[i]);
        }
        EXPECT_LT (10.0 * std::log10 (error / power), -70.0);
    }
}

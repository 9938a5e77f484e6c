/*
 * Checks the complex FFT on split real and imaginary float arrays, both through the engine's entry
 * point and on the transform object itself. The engine tests share one prepared engine, while the
 * direct tests prepare their own tables for a chosen longest length. Neither direction scales its
 * result, so a forward and inverse pair multiplies the data by the length. Accuracy is judged
 * against a slow double-precision sum, and refused lengths by the buffers staying exactly as they
 * were.
 */
#include "Fft.h"
#include "VectorCode.h"
#include "pax/Engine.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
struct Spectrum
{
    std::vector<float> re, im;
};

pax::Engine& preparedEngine()
{
    static pax::Engine e;
    // The comma expression makes the prepare call part of a static initialiser, so it runs on the
    // first call only and later tests get the engine already prepared.
    static const bool once = (e.prepare (48000.0, 512), true);
    (void) once;
    return e;
}
} // namespace

TEST (EngineFft, ForwardThenInverseGivesNTimesTheInput)
{
    auto& e = preparedEngine();
    for (int n = 2; n <= 4096; n *= 2)
    {
        SCOPED_TRACE (n);
        // Different seeds keep the two parts distinct, so mixing them up would show as an error.
        const auto re0 = paxtest::whiteNoise (n, 1.0f, 11);
        const auto im0 = paxtest::whiteNoise (n, 1.0f, 12);
        auto re = re0, im = im0;
        e.fft (re.data(), im.data(), n, false);
        e.fft (re.data(), im.data(), n, true);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst =
                std::max ({ worst, (double) std::abs (re[i] / n - re0[i]), (double) std::abs (im[i] / n - im0[i]) });
        EXPECT_LT (worst, 2e-5);
    }
}

// Every length in both directions against a double-precision DFT of the same input, with the
// largest error measured against the spectrum's peak; the reordered entry point, given its
// input put in bit-reversed order by reorder(), gives the same spectrum.
TEST (EngineFft, MatchesADoublePrecisionDft)
{
    pax::detail::Fft fft;
    fft.prepare (4096);
    for (bool vectorised : { true, false })
        for (int n = 2; n <= 4096; n *= 2)
            for (bool inverse : { false, true })
            {
                // Held until the end of this iteration, so both entry points below run under the
                // same setting.
                const pax::detail::VectorCodeScope path (vectorised);
                SCOPED_TRACE (testing::Message()
                              << n << (inverse ? " inverse" : " forward") << (vectorised ? "" : " portable"));
                std::vector<double> cosine ((size_t) n), sine ((size_t) n);
                for (int m = 0; m < n; ++m)
                {
                    // One turn of the circle in n steps. The sign of the sine table carries the
                    // direction, so the summation below is the same for both.
                    cosine[(size_t) m] = std::cos (6.283185307179586 * m / n);
                    sine[(size_t) m] = (inverse ? 1.0 : -1.0) * std::sin (6.283185307179586 * m / n);
                }
                // The seeds depend on length and direction but not on the code path, so the vector
                // and portable runs get identical input.
                const auto re0 = paxtest::whiteNoise (n, 1.0f, (uint32_t) (3 * n + inverse));
                const auto im0 = paxtest::whiteNoise (n, 1.0f, (uint32_t) (5 * n + inverse));
                std::vector<double> wantRe ((size_t) n), wantIm ((size_t) n);
                double peak = 0.0;
                for (int k = 0; k < n; ++k)
                {
                    double sr = 0.0, si = 0.0;
                    for (int m = 0; m < n; ++m)
                    {
                        // The exponential repeats every n steps, so the product wraps into the
                        // table: with n = 8, k = 3 and m = 5, 15 becomes 7.
                        const auto at = (size_t) ((int64_t) k * m % n);
                        sr += re0[(size_t) m] * cosine[at] - im0[(size_t) m] * sine[at];
                        si += re0[(size_t) m] * sine[at] + im0[(size_t) m] * cosine[at];
                    }
                    wantRe[(size_t) k] = sr;
                    wantIm[(size_t) k] = si;
                    peak = std::max (peak, std::hypot (sr, si));
                }

                auto re = re0, im = im0;
                fft.transform (re.data(), im.data(), n, inverse);
                std::vector<float> rre ((size_t) n), rim ((size_t) n);
                // A fatal check: without a reversal table for this length the test stops before
                // using the reordered path.
                ASSERT_NE (fft.reversal (n), nullptr);
                fft.reorder (re0.data(), rre.data(), n);
                fft.reorder (im0.data(), rim.data(), n);
                fft.transformReordered (rre.data(), rim.data(), n, inverse);

                double worst = 0.0, worstReordered = 0.0;
                for (int k = 0; k < n; ++k)
                {
                    worst = std::max (
                        worst, std::hypot (re[(size_t) k] - wantRe[(size_t) k], im[(size_t) k] - wantIm[(size_t) k]));
                    worstReordered = std::max (worstReordered, std::hypot (rre[(size_t) k] - wantRe[(size_t) k],
                                                                           rim[(size_t) k] - wantIm[(size_t) k]));
                }
                // Dividing by the peak lets one bound serve all lengths, though the unscaled
                // spectrum grows with n.
                EXPECT_LT (worst / peak, 1e-6);
                EXPECT_LT (worstReordered / peak, 1e-6);
            }
}

TEST (EngineFft, LengthsOutsideTheTablesChangeNothing)
{
    auto& e = preparedEngine();
    // As long as the largest length tried below, so even a call that wrongly ran would stay inside
    // the buffers.
    const auto re0 = paxtest::whiteNoise (8192, 1.0f, 5);
    for (int n : { 0, 1, -4, 3, 12, 8192 })
    {
        SCOPED_TRACE (n);
        auto re = re0, im = re0;
        e.fft (re.data(), im.data(), n, false);
        EXPECT_EQ (re, re0);
        EXPECT_EQ (im, re0);
    }
    pax::Engine unprepared;
    auto re = re0, im = re0;
    // The prepared engine transforms length 64, so here only the missing prepare call can leave
    // the data alone.
    unprepared.fft (re.data(), im.data(), 64, false);
    EXPECT_EQ (re, re0);

    pax::detail::Fft fft;
    fft.prepare (1024);
    // 2048 is a power of two but twice the prepared length, so it must be refused like the others.
    for (int n : { 0, 1, 3, 12, 2048 })
    {
        SCOPED_TRACE (n);
        EXPECT_EQ (fft.reversal (n), nullptr);
        auto r = re0, i = re0;
        fft.transformReordered (r.data(), i.data(), n, true);
        fft.reorder (re0.data(), i.data(), n);
        EXPECT_EQ (r, re0);
        EXPECT_EQ (i, re0);
    }
}

TEST (EngineFft, ImpulseAndExponentialLandInTheirBins)
{
    auto& e = preparedEngine();
    constexpr int n = 256;

    // A unit impulse at m has X[k] = exp(-2 pi i k m / n): unit magnitude, linear phase.
    std::vector<float> re (n, 0.0f), im (n, 0.0f);
    re[5] = 1.0f;
    e.fft (re.data(), im.data(), n, false);
    for (int k = 0; k < n; ++k)
    {
        // For example, k = 64 gives -1.25 turns, so the expected bin is 0 - 1i.
        const double phase = -6.283185307179586 * k * 5 / n;
        EXPECT_NEAR (re[k], std::cos (phase), 1e-5);
        EXPECT_NEAR (im[k], std::sin (phase), 1e-5);
    }

    // exp(+2 pi i 37 m / n) is all in bin 37 forward, and in bin n - 37 inverse.
    for (bool inverse : { false, true })
    {
        // The transform works in place, so the signal is written afresh for each direction.
        for (int m = 0; m < n; ++m)
        {
            const double phase = 6.283185307179586 * 37 * m / n;
            re[m] = (float) std::cos (phase);
            im[m] = (float) std::sin (phase);
        }
        e.fft (re.data(), im.data(), n, inverse);
        // The inverse kernel adds its phase to the signal's, and the terms line up only where 37 +
        // k is a multiple of 256, at k = 219.
        const int bin = inverse ? n - 37 : 37;
        for (int k = 0; k < n; ++k)
        {
            EXPECT_NEAR (re[k], k == bin ? n : 0.0, 1e-3) << k;
            EXPECT_NEAR (im[k], 0.0, 1e-3) << k;
        }
    }
}

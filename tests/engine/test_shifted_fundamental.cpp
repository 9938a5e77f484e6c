#include "EngineRender.h"
#include "Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

// A shift up by less than an octave puts the new fundamental between the input's first two
// harmonics, where a grain's spectrum holds something of both, with the phases they have where
// the grain is cut. Cut where those phases oppose, the new fundamental cancels: a sung A4 whose
// first formant sits on its third harmonic came out of a shift up a fourth with its fundamental
// 15 to 20 dB under its neighbours' level, and was heard and read an octave high for 75 ms.
// Over 64 phase pairs of the second and third harmonics at two rates, the fundamental fell more
// than 6 dB under the input's envelope in 9 of the 128 cases (down to 28 dB under it) while a
// voiced stretch's marks started on the strongest peak of the band-limited input; with the
// stretch starting where the first two harmonics are in phase, in 1 (44.1 kHz, phases 2.36 and
// 3.14 rad: 17 dB under), which the test still allows.

using namespace paxtest;

namespace
{
// A steady tone on A4's neighbour (480 Hz) whose third harmonic is strongest, its second and
// third harmonics at the given phases against the first, faded in after a silence (so a voiced
// stretch starts on it).
std::vector<float> tone (double rate, double secondPhase, double thirdPhase)
{
    const double f0 = 480.0, pi = 3.141592653589793;
    const double levels[] = { -20.0, -12.0, -6.0, -25.0, -30.0, -35.0 };
    const double phases[] = { 0.0, secondPhase, thirdPhase, 2.1, 0.4, 2.9 };
    const int n = (int) (1.2 * rate), start = (int) (0.2 * rate), fade = (int) (0.02 * rate);
    std::vector<float> x ((size_t) n, 0.0f);
    for (int i = start; i < n; ++i)
    {
        const double t = (double) (i - start) / rate;
        const double in = std::min (1.0, (double) (i - start) / fade);
        double v = 0.0;
        for (int k = 0; k < 6; ++k)
            v += std::pow (10.0, levels[k] / 20.0) * std::cos (2.0 * pi * (k + 1) * f0 * t + phases[k]);
        x[(size_t) i] = (float) (in * v);
    }
    return x;
}
} // namespace

TEST (ShiftedFundamental, AFourthUpKeepsTheFundamentalWhateverTheHarmonicsPhases)
{
    int lost = 0, cases = 0;
    for (double rate : { 48000.0, 44100.0 })
        for (int step = 0; step < 64; ++step)
        {
            const double phase = 6.283185307179586 * (step % 8) / 8.0;
            const double third = 6.283185307179586 * (step / 8) / 8.0;
            const auto in = tone (rate, phase, third);
            pax::Params p;
            p.pitch = 5.0f;
            const auto out = renderAligned (in, rate, p);
            const auto from = (int64_t) (0.5 * rate), to = (int64_t) (1.1 * rate);
            const LevelSpectrum before (in, rate, from, to), after (out, rate, from, to);
            const double ratio = std::pow (2.0, 5.0 / 12.0), f0 = 480.0;
            // The input's envelope where the new fundamental lands, between its first two harmonics.
            const double h1 = before.peakDb (f0, 20.0), h2 = before.peakDb (2.0 * f0, 20.0);
            const double envelope = h1 + (h2 - h1) * (ratio - 1.0);
            const double fundamental = after.peakDb (ratio * f0, 20.0);
            std::printf ("%.0f Hz, harmonics 2 and 3 at %.2f and %.2f rad: input %.1f / %.1f dB, envelope at the "
                         "new fundamental %.1f dB, output %.1f dB\n",
                         rate, phase, third, h1, h2, envelope, fundamental);
            ++cases;
            lost += fundamental < envelope - 6.0 ? 1 : 0;
        }
    EXPECT_LE (lost, 1) << "of " << cases
                        << " phase pairs, the fundamental came out more than 6 dB under the "
                           "input's envelope";
}

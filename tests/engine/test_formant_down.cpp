#include "EngineRender.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// A formant shift down must not put sound where the voice has none. A dark voice (steep
// harmonic roll-off through vowel resonances, like the demo voice) is 60 to 80 dB down above
// 2 kHz; shifted down, each band there should take the level of the band above it, which is
// quieter still. A warp that cuts every reshaped grain off at its window leaves a step at both
// ends that buzzes across the spectrum: with formant -5 the harmonics at 2 to 4 kHz then come
// out about 30 dB louder than any part of the input they could have come from.

namespace
{
constexpr double pi = 3.141592653589793;

// Level in dB of the component at hz, Hann-weighted over n samples from `from`.
double levelDb (const std::vector<float>& x, double hz, double rate, int from, int n)
{
    double c = 0.0, s = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * i / n);
        const double phase = 2.0 * pi * hz * (from + i) / rate;
        c += x[(size_t) (from + i)] * w * std::cos (phase);
        s += x[(size_t) (from + i)] * w * std::sin (phase);
    }
    return 20.0 * std::log10 (std::sqrt (c * c + s * s) * 4.0 / n + 1e-15);
}

} // namespace

TEST (FormantDown, AddsNoSoundAboveWhatTheVoiceHas)
{
    const double rate = 48000.0, hz = 220.0;
    const auto voice = paxtest::darkVowel (hz, 1.5, rate);
    const int from = 24000, n = 24000;
    for (float formant : { -3.0f, -5.0f, -8.0f })
    {
        pax::Params p;
        p.formant = formant;
        const auto out = paxtest::renderAligned (voice, rate, p);
        const double e = std::exp2 (formant / 12.0);
        double worst = -1e9, worstHz = 0.0;
        for (int h = (int) std::ceil (2000.0 / hz); h * hz <= 4000.0; ++h)
        {
            // The loudest input harmonic the band's new content can come from (up to one
            // harmonic either side of h * hz / e).
            double source = -1e9;
            const double centre = h * hz / e;
            for (int k = (int) std::floor (centre / hz) - 1; k <= (int) std::ceil (centre / hz) + 1; ++k)
                source = std::max (source, levelDb (voice, k * hz, rate, from, n));
            const double excess = levelDb (out, h * hz, rate, from, n) - source;
            if (excess > worst)
                worst = excess, worstHz = h * hz;
        }
        std::printf ("formant %+.0f: harmonics at 2..4 kHz at most %+.1f dB above their source (at %.0f Hz)\n", formant,
                     worst, worstHz);
        EXPECT_LT (worst, 6.0) << "formant " << formant;
    }
}

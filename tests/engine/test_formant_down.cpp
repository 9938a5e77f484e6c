#include "EngineRender.h"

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

// Harmonics with a steep tilt through four parallel vowel resonances (an /a/).
std::vector<float> darkVoice (double hz, double seconds, double rate)
{
    const double f[4] = { 730, 1090, 2440, 3400 }, bw[4] = { 80, 90, 120, 150 }, gain[4] = { 1.0, 0.5, 0.25, 0.12 };
    double a1[4], a2[4], g[4], y1[4] = {}, y2[4] = {};
    for (int r = 0; r < 4; ++r)
    {
        const double p = std::exp (-pi * bw[r] / rate);
        a1[r] = 2.0 * p * std::cos (2.0 * pi * f[r] / rate);
        a2[r] = -p * p;
        g[r] = gain[r] * (1.0 - p);
    }
    const int n = (int) (seconds * rate), harmonics = (int) (0.45 * rate / hz);
    std::vector<float> out ((size_t) n);
    double peak = 0.0;
    for (int s = 0; s < n; ++s)
    {
        double x = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            x += std::sin (k * 2.0 * pi * hz * s / rate) / (double) (k * k) * (k < 4 ? 1.0 : 4.0 / k);
        double y = 0.0;
        for (int r = 0; r < 4; ++r)
        {
            const double v = g[r] * x + a1[r] * y1[r] + a2[r] * y2[r];
            y2[r] = y1[r];
            y1[r] = v;
            y += v;
        }
        out[(size_t) s] = (float) y;
        peak = std::max (peak, std::abs (y));
    }
    for (auto& v : out)
        v = (float) (v * 0.5 / peak);
    return out;
}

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
    const auto voice = darkVoice (hz, 1.5, rate);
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

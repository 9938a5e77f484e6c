#pragma once
// A sung vowel, roughly, for the benchmarks: a pulse train through two resonances (700 Hz and
// 1200 Hz). hzAt (t) gives the pitch at t seconds; where breathAt (t) holds there is no voicing,
// only a faint breath noise. Plain C++.

#include <cmath>
#include <cstddef>
#include <vector>

namespace paxbench
{
template <typename HzAt, typename BreathAt>
std::vector<float> pulseVoice (double rate, double seconds, HzAt hzAt, BreathAt breathAt)
{
    const auto n = (size_t) (rate * seconds);
    std::vector<float> out (n);
    double phase = 0.0, y1 = 0.0, y2 = 0.0, z1 = 0.0, z2 = 0.0;
    auto resonator = [rate] (double hz, double bw, double& a, double& b, double& c)
    {
        c = -std::exp (-6.283185307179586 * bw / rate);
        b = 2.0 * std::exp (-3.141592653589793 * bw / rate) * std::cos (6.283185307179586 * hz / rate);
        a = 1.0 - b - c;
    };
    double a1, b1, c1, a2, b2, c2;
    resonator (700.0, 120.0, a1, b1, c1);
    resonator (1200.0, 140.0, a2, b2, c2);
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        const bool breath = breathAt (t);
        phase += hzAt (t) / rate;
        double x = 0.0;
        if (phase >= 1.0)
        {
            phase -= 1.0;
            x = breath ? 0.0 : 1.0;
        }
        if (breath)
            x = 0.02 * (std::fmod ((double) i * 0.6180339887, 1.0) - 0.5);
        const double y = a1 * x + b1 * y1 + c1 * y2;
        y2 = y1, y1 = y;
        const double z = a2 * y + b2 * z1 + c2 * z2;
        z2 = z1, z1 = z;
        out[i] = (float) (0.3 * z);
    }
    return out;
}
} // namespace paxbench

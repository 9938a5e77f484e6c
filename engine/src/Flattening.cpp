#include "Flattening.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    // The envelope is smoothed by a Gaussian lag window of this width (Hz) and lifted by a
    // floor this far (as a power ratio) under the frame's level, so a resonance is flattened
    // but a lone sinusoid is not notched away.
    constexpr double smoothingHz = 80.0;
    constexpr double floorRatio = 3e-2;
    constexpr float preEmphasis = 0.9f;
} // namespace

void Flattening::prepare (double detectorRate, int frameLength)
{
    for (int k = 0; k <= order; ++k)
    {
        const double x = twoPi * smoothingHz * k / detectorRate;
        lagWindow[k] = std::exp (-0.5 * x * x);
    }
    lagWindow[0] *= 1.0 + floorRatio;
    windowLength = std::min (frameLength, (int) (sizeof (window) / sizeof (window[0])));
    for (int j = 0; j < windowLength; ++j)
        window[j] = (float) (0.5 - 0.5 * std::cos (twoPi * (j + 0.5) / windowLength));
}

void Flattening::apply (const float* x, int n, float* out)
{
    n = std::min (n, windowLength);
    // The envelope is estimated on the first difference of the frame, and the frame itself is
    // filtered: the flattened frame keeps a fall of 6 dB per octave, so it stays as smooth as a
    // sawtooth instead of becoming a train of spikes whose dips depend on the sub-sample phase.
    float* e = emphasised;
    for (int j = 0; j < n; ++j)
        e[j] = window[j] * (x[j] - preEmphasis * x[j - 1]);
    double r[order + 1];
    for (int k = 0; k <= order; ++k)
    {
        // Eight partial sums, so the loop runs on vectors.
        float partial[8] = {};
        int j = 0;
        for (; j + 8 <= n - k; j += 8)
            for (int u = 0; u < 8; ++u)
                partial[u] += e[j + u] * e[j + u + k];
        double sum = 0.0;
        for (; j < n - k; ++j)
            sum += (double) e[j] * e[j + k];
        for (float p : partial)
            sum += p;
        r[k] = sum * lagWindow[k];
    }
    if (!(r[0] > 1e-20))
    {
        std::copy (x, x + n, out);
        return;
    }

    // Levinson-Durbin.
    double a[order + 1] = { 1.0 };
    double error = r[0];
    for (int i = 1; i <= order; ++i)
    {
        double acc = r[i];
        for (int k = 1; k < i; ++k)
            acc += a[k] * r[i - k];
        const double reflection = -acc / error;
        double next[order + 1];
        for (int k = 0; k <= order; ++k)
            next[k] = a[k];
        for (int k = 1; k < i; ++k)
            next[k] = a[k] + reflection * a[i - k];
        next[i] = reflection;
        std::copy (next, next + order + 1, a);
        error *= 1.0 - reflection * reflection;
        if (!(error > 0.0))
            break;
    }

    std::copy (x, x + n, out);
    for (int k = 1; k <= order; ++k)
    {
        const auto c = (float) a[k];
        for (int j = 0; j < n; ++j)
            out[j] += c * x[j - k];
    }
}
} // namespace pax::detail

#include "FormantWarp.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
void FormantWarp::prepare (int size)
{
    fftSize = size;
    for (auto* buffer : { &fftRe, &fftIm, &cepRe, &cepIm, &logMag })
        buffer->assign ((size_t) size, 0.0f);
}

// One lifter pass over the log spectrum; the envelope (bins 0 ... M/2) ends up in cepIm.
// The second pass lifts the first envelope to the spectral peaks, which keeps formants
// from being pulled down by the gaps between harmonics.
void FormantWarp::smoothEnvelope (int M, int cutoff, bool upper, const Fft& fft)
{
    const int half = M / 2;
    float* re = cepRe.data();
    float* im = cepIm.data();
    for (int k = 0; k <= half; ++k)
        re[k] = upper ? std::max (im[k], logMag[(size_t) k]) : logMag[(size_t) k];
    for (int k = 1; k < half; ++k)
        re[M - k] = re[k];
    std::fill (im, im + M, 0.0f);

    fft.transform (re, im, M, true);
    for (int i = cutoff + 1; i <= M - cutoff - 1; ++i)
        re[i] = im[i] = 0.0f;
    re[cutoff] *= 0.5f;
    re[M - cutoff] *= 0.5f;
    re[cutoff - 1] *= 0.75f;
    re[M - cutoff + 1] *= 0.75f;
    fft.transform (re, im, M, false);

    for (int k = 0; k <= half; ++k)
        im[k] = re[k] / (float) M;
}

void FormantWarp::apply (float* grain, int count, int halfLength, float smoothing, float ratio, const Fft& fft)
{
    const int need = (int) (2.0f * smoothing) + 2 * halfLength + 10;
    int M = 64;
    if (need >= 65)
        while (M < fftSize && M < need)
            M *= 2;
    if (M > fftSize || count > M)
        return;

    float* re = fftRe.data();
    float* im = fftIm.data();
    std::fill (re, re + M, 0.0f);
    std::fill (im, im + M, 0.0f);
    // The synthesis position lands on index 0, so the envelope's phase reference is the grain centre.
    for (int i = 0; i < count; ++i)
        re[(M - halfLength + i) & (M - 1)] = grain[i];
    fft.transform (re, im, M, false);

    const int half = M / 2;
    const int cutoff = std::min (std::max ((int) smoothing, 6), half - 2);
    for (int k = 0; k <= half; ++k)
        logMag[(size_t) k] = 0.5f * std::log (re[k] * re[k] + im[k] * im[k] + 1e-14f);

    smoothEnvelope (M, cutoff, false, fft);
    smoothEnvelope (M, cutoff, true, fft);
    const float* env = cepIm.data();

    for (int k = 0; k <= half; ++k)
    {
        const float s = (float) k / ratio;
        float v;
        if (s >= (float) half)
        {
            v = env[half] - 6.0f * (s - (float) half) / (float) half;
        }
        else
        {
            const int f = (int) s;
            v = env[f] + (env[f + 1] - env[f]) * (s - (float) f);
        }
        const float d = v - env[k];
        const float g = d < -7.0f ? 0.0009118819725699723f : std::exp (std::min (d, 3.5f));
        re[k] *= g;
        im[k] *= g;
        if (k > 0 && k < half)
        {
            re[M - k] *= g;
            im[M - k] *= g;
        }
    }

    fft.transform (re, im, M, true);
    for (int i = 0; i < count; ++i)
        grain[i] = re[(M - halfLength + i) & (M - 1)] / (float) M;
}
} // namespace pax::detail

#include "FormantWarp.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
void FormantWarp::prepare (int size)
{
    fftSize = size;
    const auto bins = (size_t) (size / 2 + 1);
    for (auto* buffer : { &specRe, &specIm, &binRe, &binIm, &logMag, &upper, &env })
        buffer->assign (bins, 0.0f);
    for (auto* buffer : { &halfRe, &halfIm })
        buffer->assign ((size_t) std::max (size / 2, 1), 0.0f);
    evenBuffer.assign ((size_t) size, 0.0f);
    timeBuffer.assign ((size_t) size, 0.0f);
    rotCos.assign ((size_t) std::max (size / 2, 1), 1.0f);
    rotSin.assign ((size_t) std::max (size / 2, 1), 0.0f);
    for (int k = 0; k < size / 2; ++k)
    {
        const double theta = 6.283185307179586 * (double) k / (double) size;
        rotCos[(size_t) k] = (float) std::cos (theta);
        rotSin[(size_t) k] = -(float) std::sin (theta);
    }
}

void FormantWarp::realForward (const float* x, int M, float* outRe, float* outIm, const Fft& fft)
{
    const int N = M / 2;
    float* zr = halfRe.data();
    float* zi = halfIm.data();
    for (int n = 0; n < N; ++n)
    {
        zr[n] = x[2 * n];
        zi[n] = x[2 * n + 1];
    }
    fft.transform (zr, zi, N, false);

    // Z[k] holds the even samples' spectrum E[k] plus i times the odd samples' O[k]; the pair
    // Z[k], conj Z[N - k] separates them. With P = W^k O[k], X[k] = E[k] + P and
    // X[N - k] = conj (E[k] - P), so each pair of bins shares one twiddle product.
    const int stride = fftSize / M;
    outRe[0] = zr[0] + zi[0];
    outIm[0] = 0.0f;
    outRe[N] = zr[0] - zi[0];
    outIm[N] = 0.0f;
    for (int k = 1; k <= N / 2; ++k)
    {
        const float ar = zr[k], ai = zi[k], br = zr[N - k], bi = -zi[N - k];
        const float er = (ar + br) * 0.5f, ei = (ai + bi) * 0.5f;
        const float odr = (ai - bi) * 0.5f, odi = (br - ar) * 0.5f;
        const float wr = rotCos[(size_t) (k * stride)], wi = rotSin[(size_t) (k * stride)];
        const float pr = wr * odr - wi * odi, pi = wr * odi + wi * odr;
        outRe[k] = er + pr;
        outIm[k] = ei + pi;
        outRe[N - k] = er - pr;
        outIm[N - k] = pi - ei;
    }
}

void FormantWarp::realInverse (const float* inRe, const float* inIm, int M, float* x, const Fft& fft)
{
    const int N = M / 2;
    float* zr = halfRe.data();
    float* zi = halfIm.data();
    const int stride = fftSize / M;
    for (int k = 0; k < N; ++k)
    {
        const float ar = inRe[k], ai = inIm[k], br = inRe[N - k], bi = -inIm[N - k];
        const float er = ar + br, ei = ai + bi; // twice the even samples' spectrum
        const float dr = ar - br, di = ai - bi; // twice W^k times the odd samples' spectrum
        const float wr = rotCos[(size_t) (k * stride)], wi = rotSin[(size_t) (k * stride)];
        const float odr = dr * wr + di * wi, odi = di * wr - dr * wi;
        zr[k] = er - odi;
        zi[k] = ei + odr;
    }
    fft.transform (zr, zi, N, true);
    for (int n = 0; n < N; ++n)
    {
        x[2 * n] = zr[n];
        x[2 * n + 1] = zi[n];
    }
}

// One lifter pass: the even sequence a (the log spectrum) is taken to the cepstrum, cut off
// above the quefrency cutoff with tapered edge weights, and taken back. The transform of an
// even real sequence is real and even, and the same in both directions.
void FormantWarp::smoothEnvelope (const float* a, int M, int cutoff, float* out, const Fft& fft)
{
    const int half = M / 2;
    float* seq = evenBuffer.data();
    for (int k = 0; k <= half; ++k)
        seq[k] = a[k];
    for (int k = 1; k < half; ++k)
        seq[M - k] = a[k];
    realForward (seq, M, binRe.data(), binIm.data(), fft);

    const float* cep = binRe.data();
    std::fill (seq, seq + M, 0.0f);
    for (int n = 0; n <= cutoff; ++n)
        seq[n] = cep[n];
    seq[cutoff] *= 0.5f;
    seq[cutoff - 1] *= 0.75f;
    for (int n = 1; n <= cutoff; ++n)
        seq[M - n] = seq[n];
    realForward (seq, M, binRe.data(), binIm.data(), fft);

    for (int k = 0; k <= half; ++k)
        out[k] = cep[k] / (float) M;
}

int FormantWarp::apply (float* grain, int count, int halfLength, float smoothing, float ratio, const Fft& fft,
                        int capacity)
{
    const int need = (int) (2.0f * smoothing) + 2 * halfLength + 10;
    int M = 64;
    if (need >= 65)
        while (M < fftSize && M < need)
            M *= 2;
    if (M > fftSize || count > M)
        return 0;

    // The synthesis position lands on index 0, so the envelope's phase reference is the grain centre.
    float* t = timeBuffer.data();
    std::fill (t, t + M, 0.0f);
    for (int i = 0; i < count; ++i)
        t[(M - halfLength + i) & (M - 1)] = grain[i];
    float* re = specRe.data();
    float* im = specIm.data();
    realForward (t, M, re, im, fft);

    const int half = M / 2;
    const int cutoff = std::min (std::max ((int) smoothing, 6), half - 2);
    for (int k = 0; k <= half; ++k)
        logMag[(size_t) k] = 0.5f * std::log (re[k] * re[k] + im[k] * im[k] + 1e-14f);

    // The second pass lifts the first envelope to the spectral peaks, which keeps formants
    // from being pulled down by the gaps between harmonics.
    float* e = env.data();
    smoothEnvelope (logMag.data(), M, cutoff, e, fft);
    for (int k = 0; k <= half; ++k)
        upper[(size_t) k] = std::max (e[k], logMag[(size_t) k]);
    smoothEnvelope (upper.data(), M, cutoff, e, fft);

    for (int k = 0; k <= half; ++k)
    {
        const float s = (float) k / ratio;
        float v;
        if (s >= (float) half)
        {
            v = e[half] - 6.0f * (s - (float) half) / (float) half;
        }
        else
        {
            const int f = (int) s;
            v = e[f] + (e[f + 1] - e[f]) * (s - (float) f);
        }
        const float d = v - e[k];
        const float g = d < -7.0f ? 0.0009118819725699723f : std::exp (std::min (d, 3.5f));
        re[k] *= g;
        im[k] *= g;
    }

    realInverse (re, im, M, t, fft);
    const int spread = std::max (0, std::min ({ (int) (2.0f * smoothing), (M - count) / 2, (capacity - count) / 2 }));
    const int from = M - halfLength - spread;
    const int kept = count + 2 * spread;
    const float scale = 1.0f / (float) M;
    const int head = std::min (kept, M - (from & (M - 1)));
    const float* src = t + (from & (M - 1));
    for (int i = 0; i < head; ++i)
        grain[i] = src[i] * scale;
    for (int i = head; i < kept; ++i)
        grain[i] = t[i - head] * scale;

    // The outer half of the spread fades out, so the kept grain ends without a step. The
    // raised cosine is advanced by a rotation rather than evaluated per sample.
    const int fade = spread / 2;
    const double step = 3.141592653589793 / (double) (fade + 1);
    const double cs = std::cos (step), ss = std::sin (step);
    double c = cs, s = ss;
    for (int i = 0; i < fade; ++i)
    {
        const auto w = (float) (0.5 - 0.5 * c);
        grain[i] *= w;
        grain[kept - 1 - i] *= w;
        const double cn = c * cs - s * ss;
        s = s * cs + c * ss;
        c = cn;
    }
    return spread;
}
} // namespace pax::detail

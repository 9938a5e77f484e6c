#include "FormantWarp.h"

#include "SpectrumKernels.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
int FormantWarp::log2Of (int n)
{
    int b = 0;
    while ((1 << b) < n)
        ++b;
    return b;
}

void FormantWarp::prepare (int size)
{
    fftSize = size;
    const auto bins = (size_t) (size / 2 + 1);
    for (auto* buffer : { &specRe, &specIm, &logMag, &upper, &cepstrum })
        buffer->assign (bins, 0.0f);
    env.assign (bins + 16, 0.0f); // the warp reads a little past the last bin
    target.assign (bins + 16, 0.0f);
    sequence.assign ((size_t) std::max (size / 2, 1), 0.0f);
    pack.assign ((size_t) std::max (size, 2), 0.0f);
    timeBuffer.assign ((size_t) std::max (size, 1), 0.0f);
    for (auto* buffer : { &binRe, &binIm })
        buffer->assign ((size_t) (size / 4 + 1), 0.0f);

    quarter.clear();
    quarterAt.assign ((size_t) log2Of (size) + 1, 0);
    for (int b = 2; b <= log2Of (size); ++b)
    {
        const int len = 1 << b;
        quarterAt[(size_t) b] = (int32_t) quarter.size();
        for (bool sine : { false, true })
            for (int k = 0; k <= len / 4; ++k)
            {
                const double theta = 6.283185307179586 * (double) k / (double) len;
                quarter.push_back (sine ? -(float) std::sin (theta) : (float) std::cos (theta));
            }
    }
}

// The cosine transform from a real transform of N points: with s[j] and d[j] the half sum and
// the difference of y[j] and y[N - j], z[j] = s[j] - sin (pi j / N) d[j] has Re Z[k] = Y[2k]
// and Im Z[k] = Y[2k - 1] - Y[2k + 1], and Y[1] is a plain sum over d, so the odd outputs
// follow by running down from it. z, read as packed complex points, goes to the transform in
// one reordering pass that also parts the real and imaginary values.
void FormantWarp::cosineTransform (const float* y, int N, float* Y, int last, const Fft& fft)
{
    const int P = N / 2;
    const bool vectorised = fft.vectorised();
    float* z = sequence.data();
    const float first = foldEven (y, N, quarterCos (2 * N), quarterSin (2 * N), z, vectorised);
    float* zr = pack.data();
    float* zi = zr + P;
    fft.reorder (z, zr, N);
    fft.transformReordered (zr, zi, P, false);
    splitRealSpectrum (zr, zi, P, quarterCos (N), quarterSin (N), binRe.data(), binIm.data(), vectorised);
    unfoldCosine (binRe.data(), binIm.data(), first, last, Y, vectorised);
}

// One lifter pass: the log spectrum is taken to the cepstrum, cut off above the quefrency
// cutoff with tapered edge weights, and taken back. Both transforms of the mirrored M-point
// sequences are twice the cosine transforms, and the way back is scaled by 1 / M; the
// factor 4 / M is a power of two, so applying it to the cepstrum changes no rounding.
// A fraction of the cutoff moves the taper that far towards the next quefrency, so that the
// envelope follows the period smoothly: cut at whole quefrencies only, it jumps wherever the
// period crosses a whole number of samples, which the grains of a held note do back and
// forth, and every jump reshapes the grain a little differently (heard as a noise floor
// between the harmonics).
void FormantWarp::smoothEnvelope (const float* a, int M, int cutoff, float between, float* out, const Fft& fft)
{
    const int N = M / 2;
    const int last = between > 0.0f ? cutoff + 1 : cutoff;
    float* cep = cepstrum.data();
    cosineTransform (a, N, cep, last, fft);
    const float scale = 4.0f / (float) M;
    for (int n = 0; n <= last; ++n)
        cep[n] *= scale;
    cep[cutoff - 1] *= 0.75f + 0.25f * between;
    cep[cutoff] *= 0.5f + 0.25f * between;
    if (last > cutoff)
        cep[last] *= 0.5f * between;
    std::fill (cep + last + 1, cep + N + 1, 0.0f);
    cosineTransform (cep, N, out, N, fft);
}

// The grain's spectrum (bins 0 ... M/2, into specRe and specIm) and its smoothed upper log
// envelope (into out), the synthesis position at index 0 of the M-point transform.
void FormantWarp::analyse (const float* grain, int count, int halfLength, int M, float smoothing, float lifter,
                           bool voiced, const Fft& fft, float* out)
{
    const int P = M / 2;
    const bool vectorised = fft.vectorised();

    // The synthesis position lands on index 0, so the envelope's phase reference is the grain
    // centre.
    float* t = timeBuffer.data();
    std::fill (t, t + M, 0.0f);
    if (halfLength >= 0 && halfLength <= count)
    {
        std::copy (grain, grain + halfLength, t + (M - halfLength));
        std::copy (grain + halfLength, grain + count, t);
    }
    else
    {
        for (int i = 0; i < count; ++i)
            t[(M - halfLength + i) & (M - 1)] = grain[i];
    }
    float* zr = pack.data();
    float* zi = zr + P;
    fft.reorder (t, zr, M);
    fft.transformReordered (zr, zi, P, false);
    float* re = specRe.data();
    float* im = specIm.data();
    splitRealSpectrum (zr, zi, P, quarterCos (M), quarterSin (M), re, im, vectorised);

    const int half = P;
    const float quefrency = std::clamp (lifter, 6.0f, (float) (half - 2));
    const int cutoff = (int) quefrency;
    const float between = quefrency - (float) cutoff;
    logMagnitude (re, im, half + 1, logMag.data(), vectorised);

    // Below the fundamental a voiced grain holds no harmonic, only the leakage of its window,
    // near zero and changed by every small difference between neighbouring periods; its deep
    // and restless logarithm would move the envelope of the lowest harmonics from grain to
    // grain. There the spectrum takes its mirror image about the fundamental instead, where
    // that is higher, but never above the fundamental's own level: the mirror brings the
    // second harmonic down to the lowest bins, and an envelope raised there would take the
    // fundamental down against it when the formants move down (heard an octave high).
    if (voiced && smoothing > 0.0f)
    {
        // smoothing is half the period
        const float fundamental = std::min ((float) M / (2.0f * smoothing), (float) (half - 1));
        const int below = std::min ((int) std::ceil (fundamental), half);
        float* lm = logMag.data();
        const int f = (int) fundamental;
        const float level = lm[f] + (lm[f + 1] - lm[f]) * (fundamental - (float) f);
        for (int k = 0; k < below; ++k)
        {
            const float s = std::min (2.0f * fundamental - (float) k, (float) half);
            const int g = std::min ((int) s, half - 1);
            const float mirrored = lm[g] + (lm[g + 1] - lm[g]) * (s - (float) g);
            lm[k] = std::max (lm[k], std::min (level, mirrored));
        }
    }

    // The second pass lifts the first envelope to the spectral peaks, which keeps formants
    // from being pulled down by the gaps between harmonics.
    smoothEnvelope (logMag.data(), M, cutoff, between, out, fft);
    for (int k = 0; k <= half; ++k)
        upper[(size_t) k] = std::max (out[k], logMag[(size_t) k]);
    smoothEnvelope (upper.data(), M, cutoff, between, out, fft);
}

int FormantWarp::apply (float* grain, int count, int halfLength, float smoothing, bool voiced, float ratio,
                        const Fft& fft, int capacity, const Reference* reference)
{
    const int reach = reference != nullptr ? std::max (halfLength, reference->halfLength) : halfLength;
    const int need = (int) (2.0f * smoothing) + 2 * reach + 10;
    int M = 64;
    if (need >= 65)
        while (M < fftSize && M < need)
            M *= 2;
    const int P = M / 2;
    if (M > fftSize || count > M || fft.reversal (M) == nullptr || (reference != nullptr && reference->count > M))
        return 0;
    const bool vectorised = fft.vectorised();
    const int half = P;

    // The envelope moved is the reference's, brought to the grain's level at their peaks, with
    // the grain's own held under it by the share given: the reference's keeps the formants
    // sharp, but between the harmonics of a sound whose fundamental dominates it falls into the
    // very gaps the grain's narrower window bridges. The envelope taken off is the grain's own.
    float* e = env.data();
    float* moved = e;
    if (reference != nullptr)
    {
        moved = target.data();
        analyse (reference->samples, reference->count, reference->halfLength, M, smoothing, smoothing, voiced, fft,
                 moved);
    }
    // A voiced grain's own envelope is cut off at 0.3 of the period. Cut at half of it, it
    // still holds a ripple two harmonics wide, which the ratio moves off the harmonics it came
    // from: the moved envelope then raises every other harmonic of the grain (more where the
    // voice is rough or reverberant, differently from grain to grain) and the output is
    // tracked an octave or a fifth low, most of all with the formants moved up. Cut much lower,
    // the envelope starts to blur the formants themselves. (Where a reference is given, the grain
    // is a narrowed one, its own envelope already smoothed over two fundamentals.)
    const float lifter = voiced && reference == nullptr ? smoothing * 0.6f : smoothing;
    analyse (grain, count, halfLength, M, smoothing, lifter, voiced, fft, e);
    if (reference != nullptr)
    {
        const float level = *std::max_element (e, e + half + 1) - *std::max_element (moved, moved + half + 1);
        const float hold = std::clamp (reference->hold, 0.0f, 1.0f);
        for (int k = 0; k <= half; ++k)
        {
            const float sharp = moved[k] + level;
            moved[k] = sharp + hold * std::max (e[k] - sharp, 0.0f);
        }
    }
    float* re = specRe.data();
    float* im = specIm.data();
    float* t = timeBuffer.data();
    float* zr = pack.data();
    float* zi = zr + P;

    warpSpectrum (re, im, moved, e, half, ratio, vectorised);
    joinRealSpectrum (re, im, P, quarterCos (M), quarterSin (M), t, t + P, vectorised);
    fft.reorder (t, zr, P);
    fft.reorder (t + P, zi, P);
    fft.transformReordered (zr, zi, P, true);

    const int spread = std::max (0, std::min ({ (int) (2.0f * smoothing), (M - count) / 2, (capacity - count) / 2 }));
    const int from = M - halfLength - spread;
    const int kept = count + 2 * spread;
    interleave (zr, zi, P, 1.0f / (float) M, t, vectorised);
    const int head = std::min (kept, M - (from & (M - 1)));
    std::copy (t + (from & (M - 1)), t + (from & (M - 1)) + head, grain);
    std::copy (t, t + (kept - head), grain + head);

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

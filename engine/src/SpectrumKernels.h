#pragma once
// The formant warp's loops over the bins of a spectrum. Each has a plain version and an AVX2
// one (chosen by the caller, from Fft::vectorised()); the AVX2 log and exp are polynomials
// within a few float roundings of the library's, far below what an envelope in log units
// can tell apart. All are real-time safe.

namespace pax::detail
{
// Bins 0 ... P of the real transform of 2P samples, from Z, the P-point complex transform of
// the even samples in its real part and the odd ones in its imaginary part. c and s hold cos
// and -sin of 2 pi k / 2P for k <= P / 2 (P a power of two, at least 2).
void splitRealSpectrum (const float* zr, const float* zi, int P, const float* c, const float* s, float* outRe,
                        float* outIm, bool vectorised);

// The reverse: from bins 0 ... P of a real spectrum, the P-point Z whose inverse transform
// holds twice the even samples in its real part and twice the odd ones in its imaginary part.
void joinRealSpectrum (const float* re, const float* im, int P, const float* c, const float* s, float* zr, float* zi,
                       bool vectorised);

// For the cosine transform Y of y[0 ... N] (the transform of y mirrored over 2N points,
// halved) by way of a real transform of N points: z[j] = (y[j] + y[N - j]) / 2 -
// sin (pi j / N) (y[j] - y[N - j]) for j < N (y[N - 0] being y[N]). Returns Y[1]. c and s
// hold cos and -sin of pi j / N for j <= N / 2.
float foldEven (const float* y, int N, const float* c, const float* s, float* z, bool vectorised);

// The rest of Y from Z, the real transform of z (bins 0 ... N / 2 in re and im): Y[2k] =
// Re Z[k], and the odd outputs run down from Y[1] = first by Y[2k + 1] = Y[2k - 1] - Im Z[k].
// Writes Y[0 ... last], last <= N.
void unfoldCosine (const float* re, const float* im, float first, int last, float* Y, bool vectorised);

// out[2i] = a[i] * scale and out[2i + 1] = b[i] * scale for i < n.
void interleave (const float* a, const float* b, int n, float scale, float* out, bool vectorised);

// out[k] = ln |re[k] + i im[k]| for k < n, the squared magnitude raised by a floor 120 dB below
// the strongest bin's (and never less than a fixed least): further down, a grain's spectrum
// is the residue of float arithmetic, different in every grain, and the logarithm of that
// residue swings by whole units over the upper bands of a dark voice, which the lifter would
// carry into the whole envelope.
void logMagnitude (const float* re, const float* im, int n, float* out, bool vectorised);

// Moves the log envelope env[0 ... half] by ratio onto a spectrum whose own envelope is local
// (env itself, or one estimated from the same sound through another window): each bin k is
// scaled by exp of env's value at k / ratio (extended beyond bin half by a falling slope)
// less local's value at k, that difference clamped to -7 ... 3.5 so that neither a deep valley
// nor the band beyond the shifted spectrum's edge is raised or cut without bound. env is read
// up to 16 values past env[half] (their values unused), so its buffer must reach that far.
void warpSpectrum (float* re, float* im, const float* env, const float* local, int half, float ratio, bool vectorised);
} // namespace pax::detail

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

// out[k] = ln |re[k] + i im[k]| (kept finite at silence), for k < n.
void logMagnitude (const float* re, const float* im, int n, float* out, bool vectorised);

// Moves the log envelope env[0 ... half] by ratio: each bin k of the spectrum is scaled by
// exp of the envelope's value at k / ratio (extended beyond bin half by a falling slope)
// less its value at k, that difference clamped to -7 ... 3.5 so that neither a deep valley
// nor the band beyond the shifted spectrum's edge is raised or cut without bound.
void warpSpectrum (float* re, float* im, const float* env, int half, float ratio, bool vectorised);
} // namespace pax::detail

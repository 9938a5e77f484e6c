#include "SpectrumKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PAX_SPECTRUM_X86 1
#endif

namespace pax::detail
{
namespace
{
    constexpr float kSilence = 1e-14f;   // added to the squared magnitude before its log
    constexpr float kDeepest = -7.0f;    // the lowest log gain
    constexpr float kHighest = 3.5f;     // the highest log gain
    constexpr float kBeyondSlope = 6.0f; // log units the envelope falls per half spectrum past its edge

    // Z[k] holds the even samples' spectrum E[k] plus i times the odd samples' O[k]; the pair
    // Z[k], conj Z[P - k] separates them. With Q = W^k O[k], X[k] = E[k] + Q and
    // X[P - k] = conj (E[k] - Q), so each pair of bins shares one twiddle product.
    inline void splitPair (const float* zr, const float* zi, int P, int k, float wr, float wi, float* outRe,
                           float* outIm)
    {
        const float ar = zr[k], ai = zi[k], br = zr[P - k], bi = -zi[P - k];
        const float er = (ar + br) * 0.5f, ei = (ai + bi) * 0.5f;
        const float odr = (ai - bi) * 0.5f, odi = (br - ar) * 0.5f;
        const float pr = wr * odr - wi * odi, pi = wr * odi + wi * odr;
        outRe[k] = er + pr;
        outIm[k] = ei + pi;
        outRe[P - k] = er - pr;
        outIm[P - k] = pi - ei;
    }

    // The same pairing backwards: twice E[k] and twice W^k O[k] come from X[k] and
    // conj X[P - k], and bin P - k needs only their signs changed.
    inline void joinPair (const float* re, const float* im, int P, int k, float wr, float wi, float* zr, float* zi)
    {
        const float ar = re[k], ai = im[k], br = re[P - k], bi = -im[P - k];
        const float er = ar + br, ei = ai + bi;
        const float dr = ar - br, di = ai - bi;
        const float odr = dr * wr + di * wi, odi = di * wr - dr * wi;
        zr[k] = er - odi;
        zi[k] = ei + odr;
        if (k != 0)
        {
            zr[P - k] = er + odi;
            zi[P - k] = odr - ei;
        }
    }

    inline float warpGain (const float* env, int half, float ratio, int k)
    {
        const float s = (float) k / ratio;
        float v;
        if (s >= (float) half)
        {
            v = env[half] - kBeyondSlope * (s - (float) half) / (float) half;
        }
        else
        {
            const int f = (int) s;
            v = env[f] + (env[f + 1] - env[f]) * (s - (float) f);
        }
        const float d = v - env[k];
        return d < kDeepest ? 0.0009118819725699723f : std::exp (std::min (d, kHighest));
    }

#if PAX_SPECTRUM_X86
    __attribute__ ((target ("avx2,fma"))) inline __m256 reversed (__m256 v)
    {
        return _mm256_permutevar8x32_ps (v, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
    }

    // ln x for positive normal x: x = m 2^e with m in [sqrt(1/2), sqrt(2)), and ln m from
    // the classic single-precision minimax polynomial in m - 1 (Cephes' logf).
    __attribute__ ((target ("avx2,fma"))) inline __m256 logAvx2 (__m256 x)
    {
        const __m256 one = _mm256_set1_ps (1.0f);
        const __m256i bits = _mm256_castps_si256 (x);
        __m256 e = _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (126)));
        const __m256 m = _mm256_castsi256_ps (
            _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f000000)));
        const __m256 low = _mm256_cmp_ps (m, _mm256_set1_ps (0.707106781186547524f), _CMP_LT_OQ);
        e = _mm256_sub_ps (e, _mm256_and_ps (low, one));
        const __m256 f = _mm256_sub_ps (_mm256_add_ps (m, _mm256_and_ps (low, m)), one);
        const __m256 z = _mm256_mul_ps (f, f);
        __m256 y = _mm256_set1_ps (7.0376836292e-2f);
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (-1.1514610310e-1f));
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (1.1676998740e-1f));
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (-1.2420140846e-1f));
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (1.4249322787e-1f));
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (-1.6668057665e-1f));
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (2.0000714765e-1f));
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (-2.4999993993e-1f));
        y = _mm256_fmadd_ps (y, f, _mm256_set1_ps (3.3333331174e-1f));
        y = _mm256_mul_ps (_mm256_mul_ps (y, f), z);
        y = _mm256_fmadd_ps (e, _mm256_set1_ps (-2.12194440e-4f), y);
        y = _mm256_fnmadd_ps (_mm256_set1_ps (0.5f), z, y);
        return _mm256_fmadd_ps (e, _mm256_set1_ps (0.693359375f), _mm256_add_ps (f, y));
    }

    // e^x for |x| well inside the float range: x = n ln 2 + r with |r| <= ln 2 / 2 (ln 2 in
    // two parts so that r is exact), and e^r from Cephes' expf polynomial.
    __attribute__ ((target ("avx2,fma"))) inline __m256 expAvx2 (__m256 x)
    {
        const __m256 n =
            _mm256_floor_ps (_mm256_fmadd_ps (x, _mm256_set1_ps (1.44269504088896341f), _mm256_set1_ps (0.5f)));
        __m256 r = _mm256_fnmadd_ps (n, _mm256_set1_ps (0.693359375f), x);
        r = _mm256_fnmadd_ps (n, _mm256_set1_ps (-2.12194440e-4f), r);
        const __m256 z = _mm256_mul_ps (r, r);
        __m256 y = _mm256_set1_ps (1.9875691500e-4f);
        y = _mm256_fmadd_ps (y, r, _mm256_set1_ps (1.3981999507e-3f));
        y = _mm256_fmadd_ps (y, r, _mm256_set1_ps (8.3334519073e-3f));
        y = _mm256_fmadd_ps (y, r, _mm256_set1_ps (4.1665795894e-2f));
        y = _mm256_fmadd_ps (y, r, _mm256_set1_ps (1.6666665459e-1f));
        y = _mm256_fmadd_ps (y, r, _mm256_set1_ps (5.0000001201e-1f));
        y = _mm256_fmadd_ps (y, z, _mm256_add_ps (r, _mm256_set1_ps (1.0f)));
        const __m256i scale =
            _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n), _mm256_set1_epi32 (127)), 23);
        return _mm256_mul_ps (y, _mm256_castsi256_ps (scale));
    }

    __attribute__ ((target ("avx2,fma"))) void splitAvx2 (const float* zr, const float* zi, int P, const float* c,
                                                          const float* s, float* outRe, float* outIm)
    {
        const __m256 half = _mm256_set1_ps (0.5f);
        int k = 1;
        for (; k + 7 <= P / 2; k += 8)
        {
            const __m256 ar = _mm256_loadu_ps (zr + k), ai = _mm256_loadu_ps (zi + k);
            const __m256 br = reversed (_mm256_loadu_ps (zr + P - k - 7));
            const __m256 nbi = reversed (_mm256_loadu_ps (zi + P - k - 7)); // minus bi
            const __m256 er = _mm256_mul_ps (_mm256_add_ps (ar, br), half);
            const __m256 ei = _mm256_mul_ps (_mm256_sub_ps (ai, nbi), half);
            const __m256 odr = _mm256_mul_ps (_mm256_add_ps (ai, nbi), half);
            const __m256 odi = _mm256_mul_ps (_mm256_sub_ps (br, ar), half);
            const __m256 wr = _mm256_loadu_ps (c + k), wi = _mm256_loadu_ps (s + k);
            const __m256 pr = _mm256_fmsub_ps (wr, odr, _mm256_mul_ps (wi, odi));
            const __m256 pi = _mm256_fmadd_ps (wr, odi, _mm256_mul_ps (wi, odr));
            _mm256_storeu_ps (outRe + k, _mm256_add_ps (er, pr));
            _mm256_storeu_ps (outIm + k, _mm256_add_ps (ei, pi));
            _mm256_storeu_ps (outRe + P - k - 7, reversed (_mm256_sub_ps (er, pr)));
            _mm256_storeu_ps (outIm + P - k - 7, reversed (_mm256_sub_ps (pi, ei)));
        }
        for (; k <= P / 2; ++k)
            splitPair (zr, zi, P, k, c[k], s[k], outRe, outIm);
    }

    __attribute__ ((target ("avx2,fma"))) void joinAvx2 (const float* re, const float* im, int P, const float* c,
                                                         const float* s, float* zr, float* zi)
    {
        int k = 1;
        for (; k + 7 <= P / 2; k += 8)
        {
            const __m256 ar = _mm256_loadu_ps (re + k), ai = _mm256_loadu_ps (im + k);
            const __m256 br = reversed (_mm256_loadu_ps (re + P - k - 7));
            const __m256 nbi = reversed (_mm256_loadu_ps (im + P - k - 7)); // minus bi
            const __m256 er = _mm256_add_ps (ar, br), ei = _mm256_sub_ps (ai, nbi);
            const __m256 dr = _mm256_sub_ps (ar, br), di = _mm256_add_ps (ai, nbi);
            const __m256 wr = _mm256_loadu_ps (c + k), wi = _mm256_loadu_ps (s + k);
            const __m256 odr = _mm256_fmadd_ps (dr, wr, _mm256_mul_ps (di, wi));
            const __m256 odi = _mm256_fmsub_ps (di, wr, _mm256_mul_ps (dr, wi));
            _mm256_storeu_ps (zr + k, _mm256_sub_ps (er, odi));
            _mm256_storeu_ps (zi + k, _mm256_add_ps (ei, odr));
            _mm256_storeu_ps (zr + P - k - 7, reversed (_mm256_add_ps (er, odi)));
            _mm256_storeu_ps (zi + P - k - 7, reversed (_mm256_sub_ps (odr, ei)));
        }
        for (; k <= P / 2; ++k)
            joinPair (re, im, P, k, c[k], s[k], zr, zi);
    }

    __attribute__ ((target ("avx2,fma"))) void logMagnitudeAvx2 (const float* re, const float* im, int n, float* out)
    {
        int k = 0;
        for (; k + 8 <= n; k += 8)
        {
            const __m256 r = _mm256_loadu_ps (re + k), i = _mm256_loadu_ps (im + k);
            const __m256 power =
                _mm256_add_ps (_mm256_fmadd_ps (r, r, _mm256_mul_ps (i, i)), _mm256_set1_ps (kSilence));
            _mm256_storeu_ps (out + k, _mm256_mul_ps (_mm256_set1_ps (0.5f), logAvx2 (power)));
        }
        for (; k < n; ++k)
            out[k] = 0.5f * std::log (re[k] * re[k] + im[k] * im[k] + kSilence);
    }

    __attribute__ ((target ("avx2,fma"))) void warpAvx2 (float* re, float* im, const float* env, int half, float ratio)
    {
        const __m256 vRatio = _mm256_set1_ps (ratio), vHalf = _mm256_set1_ps ((float) half);
        const __m256 slope = _mm256_set1_ps (kBeyondSlope / (float) half), edge = _mm256_set1_ps (env[half]);
        const __m256i lastCell = _mm256_set1_epi32 (half - 1);
        __m256i index = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
        int k = 0;
        for (; k + 8 <= half + 1; k += 8)
        {
            const __m256 s = _mm256_div_ps (_mm256_cvtepi32_ps (index), vRatio);
            const __m256i f = _mm256_min_epi32 (_mm256_cvttps_epi32 (s), lastCell);
            const __m256 e0 = _mm256_i32gather_ps (env, f, 4), e1 = _mm256_i32gather_ps (env + 1, f, 4);
            const __m256 inside =
                _mm256_fmadd_ps (_mm256_sub_ps (e1, e0), _mm256_sub_ps (s, _mm256_cvtepi32_ps (f)), e0);
            const __m256 beyond = _mm256_fnmadd_ps (_mm256_sub_ps (s, vHalf), slope, edge);
            const __m256 v = _mm256_blendv_ps (inside, beyond, _mm256_cmp_ps (s, vHalf, _CMP_GE_OQ));
            const __m256 d = _mm256_sub_ps (v, _mm256_loadu_ps (env + k));
            const __m256 clamped =
                _mm256_max_ps (_mm256_min_ps (d, _mm256_set1_ps (kHighest)), _mm256_set1_ps (kDeepest));
            const __m256 g = expAvx2 (clamped);
            _mm256_storeu_ps (re + k, _mm256_mul_ps (_mm256_loadu_ps (re + k), g));
            _mm256_storeu_ps (im + k, _mm256_mul_ps (_mm256_loadu_ps (im + k), g));
            index = _mm256_add_epi32 (index, _mm256_set1_epi32 (8));
        }
        for (; k <= half; ++k)
        {
            const float g = warpGain (env, half, ratio, k);
            re[k] *= g;
            im[k] *= g;
        }
    }
#endif
} // namespace

void splitRealSpectrum (const float* zr, const float* zi, int P, const float* c, const float* s, float* outRe,
                        float* outIm, bool vectorised)
{
    const float r0 = zr[0], i0 = zi[0];
    outRe[0] = r0 + i0;
    outIm[0] = 0.0f;
#if PAX_SPECTRUM_X86
    if (vectorised)
        splitAvx2 (zr, zi, P, c, s, outRe, outIm);
    else
#endif
        for (int k = 1; k <= P / 2; ++k)
            splitPair (zr, zi, P, k, c[k], s[k], outRe, outIm);
    outRe[P] = r0 - i0;
    outIm[P] = 0.0f;
}

void joinRealSpectrum (const float* re, const float* im, int P, const float* c, const float* s, float* zr, float* zi,
                       bool vectorised)
{
    joinPair (re, im, P, 0, c[0], s[0], zr, zi);
#if PAX_SPECTRUM_X86
    if (vectorised)
    {
        joinAvx2 (re, im, P, c, s, zr, zi);
        return;
    }
#endif
    for (int k = 1; k <= P / 2; ++k)
        joinPair (re, im, P, k, c[k], s[k], zr, zi);
}

void logMagnitude (const float* re, const float* im, int n, float* out, bool vectorised)
{
#if PAX_SPECTRUM_X86
    if (vectorised)
    {
        logMagnitudeAvx2 (re, im, n, out);
        return;
    }
#endif
    for (int k = 0; k < n; ++k)
        out[k] = 0.5f * std::log (re[k] * re[k] + im[k] * im[k] + kSilence);
}

void warpSpectrum (float* re, float* im, const float* env, int half, float ratio, bool vectorised)
{
#if PAX_SPECTRUM_X86
    if (vectorised)
    {
        warpAvx2 (re, im, env, half, ratio);
        return;
    }
#endif
    for (int k = 0; k <= half; ++k)
    {
        const float g = warpGain (env, half, ratio, k);
        re[k] *= g;
        im[k] *= g;
    }
}
} // namespace pax::detail

/*
 * Converts between packed half-length transforms and the bins of real spectra, computes the two
 * ends of a cosine transform, and reshapes spectra by log envelopes. No transform runs here: the
 * caller performs it between steps, for instance between foldEven, which returns the first odd
 * output, and unfoldCosine, which starts its running difference from that value. Splitting and
 * then joining a spectrum gives back Z doubled. The functions keep no state and work on the
 * caller's arrays; a flag selects AVX2 loops, which finish their leftover elements in scalar code,
 * or the plain loops.
 */
#include "SpectrumKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The target attributes let the AVX2 functions compile without AVX2 being enabled for the rest of
// the code, so vectorised may be true only on a processor with AVX2 and FMA. Where this macro is
// undefined, #if reads it as 0, the flag has no effect and the plain loops run.
#define PAX_SPECTRUM_X86 1
#endif

namespace pax::detail
{
namespace
{
    // This takes over when the peak power is below 0.01, since 1e-12 * 0.01 = 1e-14. An all-zero
    // spectrum then yields 0.5 ln 1e-14, about -16.1, in place of minus infinity.
    constexpr float kSilence = 1e-14f;   // the least added to the squared magnitude before its log
    constexpr float kBelowPeak = 1e-12f; // ... or this far (120 dB) below the strongest bin's power
    // warpGain holds e to this power as a literal, so the two must change together.
    constexpr float kDeepest = -7.0f;    // the lowest log gain
    constexpr float kHighest = 3.5f;     // the highest log gain
    constexpr float kBeyondSlope = 6.0f; // log units the envelope falls per half spectrum past its edge

    // Z[k] holds the even samples' spectrum E[k] plus i times the odd samples' O[k]; the pair
    // Z[k], conj Z[P - k] separates them. With Q = W^k O[k], X[k] = E[k] + Q and
    // X[P - k] = conj (E[k] - Q), so each pair of bins shares one twiddle product.
    inline void splitPair (const float* zr, const float* zi, int P, int k, float wr, float wi, float* outRe,
                           float* outIm)
    {
        // Both ends of the pair are read before either is written. At k = P / 2 they are the same
        // bin: E is then zr[k], O is zi[k] and the twiddle is -i, so both writes give zr[k] - i
        // zi[k], up to the rounding of the twiddle.
        const float ar = zr[k], ai = zi[k], br = zr[P - k], bi = -zi[P - k];
        const float er = (ar + br) * 0.5f, ei = (ai + bi) * 0.5f;
        // O[k] is (Z[k] - conj Z[P - k]) / 2i; dividing by i swaps the real and imaginary parts
        // and negates one, hence the crossed operands.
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
        // Multiplying by the conjugate of the twiddle takes W^k off again, leaving twice O[k].
        const float odr = dr * wr + di * wi, odi = di * wr - dr * wi;
        zr[k] = er - odi;
        zi[k] = ei + odr;
        // Z has only P points, so for k = 0 the partner index P would fall one past its end.
        if (k != 0)
        {
            zr[P - k] = er + odi;
            zi[P - k] = odr - ei;
        }
    }

    // The gain of bin k is e to the difference between the moved envelope and the spectrum's own.
    // ratio must be positive: at ratio 2, bin 101 reads the envelope at 50.5, halfway between
    // env[50] and env[51].
    inline float warpGain (const float* env, const float* local, int half, float ratio, int k)
    {
        const float s = (float) k / ratio;
        float v;
        if (s >= (float) half)
        {
            // With half = 512 and ratio 0.5, bin 300 looks up 600, which is 88 past the edge, and
            // gets env[512] - 6 * 88 / 512, about 1.03 below the last value.
            v = env[half] - kBeyondSlope * (s - (float) half) / (float) half;
        }
        else
        {
            // s is below half here, so f + 1 is at most half and the interpolation stays within
            // the envelope.
            const int f = (int) s;
            v = env[f] + (env[f + 1] - env[f]) * (s - (float) f);
        }
        const float d = v - local[k];
        // The literal is e^-7 in float, so the lower limit costs no call to exp.
        return d < kDeepest ? 0.0009118819725699723f : std::exp (std::min (d, kHighest));
    }

#if PAX_SPECTRUM_X86
    // Turns the lane order round, so that a block loaded from the mirrored end lines up with the
    // ascending bins, and a result can be stored back descending.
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
        // Subtracting 126 rather than the usual bias of 127 matches a mantissa in [1/2, 1). For x
        // = 8 the stored exponent is 130, giving e = 4 and m = 0.5.
        __m256 e = _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (126)));
        const __m256 m = _mm256_castsi256_ps (
            _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f000000)));
        // A mantissa below sqrt(1/2) is doubled and its exponent lowered by one, which keeps f
        // near zero where the polynomial is accurate. For x = 8 this turns 4 and 0.5 into e = 3
        // and f = 0, so the result is 3 ln 2.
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
        // ln 2 is split into 0.693359375, whose few significant bits make its product with e
        // exact, and a small correction. The small terms are summed first and the large product is
        // added last, to lose the least to rounding.
        y = _mm256_fmadd_ps (e, _mm256_set1_ps (-2.12194440e-4f), y);
        y = _mm256_fnmadd_ps (_mm256_set1_ps (0.5f), z, y);
        return _mm256_fmadd_ps (e, _mm256_set1_ps (0.693359375f), _mm256_add_ps (f, y));
    }

    // e^x for |x| well inside the float range: x = n ln 2 + r with |r| <= ln 2 / 2 (ln 2 in
    // two parts so that r is exact), and e^r from Cephes' expf polynomial.
    __attribute__ ((target ("avx2,fma"))) inline __m256 expAvx2 (__m256 x)
    {
        // Adding a half before the floor rounds x / ln 2 to the nearest integer. The clamped input
        // of warpAvx2, -7 to 3.5, gives n from -10 to 5.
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
        // Builds 2^n directly by placing n + 127 in the exponent field. That holds only while the
        // sum stays within 1 to 254, which the clamp before the call ensures.
        const __m256i scale =
            _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (n), _mm256_set1_epi32 (127)), 23);
        return _mm256_mul_ps (y, _mm256_castsi256_ps (scale));
    }

    __attribute__ ((target ("avx2,fma"))) void splitAvx2 (const float* zr, const float* zi, int P, const float* c,
                                                          const float* s, float* outRe, float* outIm)
    {
        const __m256 half = _mm256_set1_ps (0.5f);
        int k = 1;
        // Each pass covers eight bins from the bottom and their eight mirrors. For P = 16, k = 1
        // handles bins 1 to 8 and 8 to 15, meeting in the middle bin as splitPair does. Larger
        // powers of two also come out even, so the scalar loop below serves only P = 2, 4 and 8.
        for (; k + 7 <= P / 2; k += 8)
        {
            const __m256 ar = _mm256_loadu_ps (zr + k), ai = _mm256_loadu_ps (zi + k);
            const __m256 br = reversed (_mm256_loadu_ps (zr + P - k - 7));
            // Leaving out the negation saves an operation; the sums and differences with bi swap
            // their signs instead.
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
        // Starts at 1 because joinRealSpectrum has already done bin 0, whose mirror would lie
        // outside Z. The blocks meet at P / 2 as in splitAvx2.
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

    // odd arrives holding the end points' share of Y[1], and the weighted differences of the inner
    // pairs are added to it. Their order of addition differs from the plain loop's, so the two
    // results may differ by rounding.
    __attribute__ ((target ("avx2,fma"))) float foldEvenAvx2 (const float* y, int N, const float* c, const float* s,
                                                              float* z, float odd)
    {
        const __m256 half = _mm256_set1_ps (0.5f);
        __m256 sum = _mm256_setzero_ps();
        int j = 1;
        for (; j + 7 <= N / 2; j += 8)
        {
            const __m256 a = _mm256_loadu_ps (y + j), b = reversed (_mm256_loadu_ps (y + N - j - 7));
            const __m256 mean = _mm256_mul_ps (_mm256_add_ps (a, b), half), d = _mm256_sub_ps (a, b);
            const __m256 t = _mm256_mul_ps (_mm256_loadu_ps (s + j), d);
            _mm256_storeu_ps (z + j, _mm256_add_ps (mean, t));
            _mm256_storeu_ps (z + N - j - 7, reversed (_mm256_sub_ps (mean, t)));
            sum = _mm256_fmadd_ps (_mm256_loadu_ps (c + j), d, sum);
        }
        // Adds the eight lanes into one by halves: eight to four, four to two, two to one.
        const __m128 four = _mm_add_ps (_mm256_castps256_ps128 (sum), _mm256_extractf128_ps (sum, 1));
        const __m128 two = _mm_add_ps (four, _mm_movehl_ps (four, four));
        odd += _mm_cvtss_f32 (_mm_add_ss (two, _mm_shuffle_ps (two, two, 1)));
        for (; j <= N / 2; ++j)
        {
            const float mean = 0.5f * (y[j] + y[N - j]), d = y[j] - y[N - j];
            const float t = s[j] * d;
            z[j] = mean + t;
            z[N - j] = mean - t;
            odd += c[j] * d;
        }
        return odd;
    }

    // The running difference is a prefix sum, taken eight values at a time: within each half
    // by shifts, then the lower half's total carried into the upper one and the previous
    // block's last value into all.
    __attribute__ ((target ("avx2,fma"))) void unfoldCosineAvx2 (const float* re, const float* im, float first,
                                                                 int last, float* Y)
    {
        __m256 carry = _mm256_set1_ps (first);
        int k = 1;
        // A block writes Y[2k] to Y[2k + 15], so it runs only if that last index is wanted. The
        // first one needs last >= 17; below that the scalar loop does everything.
        for (; 2 * (k + 7) + 1 <= last; k += 8)
        {
            __m256 x = _mm256_loadu_ps (im + k);
            // The byte shifts act on each 128-bit half separately: adding a copy moved by one
            // value, then one moved by two, leaves running sums of four in each half.
            x = _mm256_add_ps (x, _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (x), 4)));
            x = _mm256_add_ps (x, _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (x), 8)));
            const __m256 halfTotals = _mm256_shuffle_ps (x, x, 0xFF);
            // Selector 0x08 puts zeros in the lower half and the lower half's total in the upper
            // one, completing the sum over eight values.
            x = _mm256_add_ps (x, _mm256_permute2f128_ps (halfTotals, halfTotals, 0x08));
            const __m256 odd = _mm256_sub_ps (carry, x);
            // The highest lane is the last odd output so far and becomes the start of the next
            // block. With first = 10 and eight imaginary parts of 1, odd runs from 9 down to 2 and
            // 2 is carried on.
            carry = _mm256_permutevar8x32_ps (odd, _mm256_set1_epi32 (7));
            const __m256 even = _mm256_loadu_ps (re + k);
            // Unpacking also works within 128-bit halves, giving pairs 0, 1, 4, 5 and 2, 3, 6, 7;
            // the two permutes put them back in ascending order.
            const __m256 lo = _mm256_unpacklo_ps (even, odd), hi = _mm256_unpackhi_ps (even, odd);
            _mm256_storeu_ps (Y + 2 * k, _mm256_permute2f128_ps (lo, hi, 0x20));
            _mm256_storeu_ps (Y + 2 * k + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
        }
        float odd = _mm256_cvtss_f32 (carry);
        for (; 2 * k <= last; ++k)
        {
            Y[2 * k] = re[k];
            // When last is even the final pass has no odd output, so im[k] is left unread.
            if (2 * k + 1 <= last)
            {
                odd -= im[k];
                Y[2 * k + 1] = odd;
            }
        }
    }

    __attribute__ ((target ("avx2,fma"))) void interleaveAvx2 (const float* a, const float* b, int n, float scale,
                                                               float* out)
    {
        const __m256 g = _mm256_set1_ps (scale);
        int i = 0;
        for (; i + 8 <= n; i += 8)
        {
            const __m256 x = _mm256_mul_ps (_mm256_loadu_ps (a + i), g), y = _mm256_mul_ps (_mm256_loadu_ps (b + i), g);
            const __m256 lo = _mm256_unpacklo_ps (x, y), hi = _mm256_unpackhi_ps (x, y);
            _mm256_storeu_ps (out + 2 * i, _mm256_permute2f128_ps (lo, hi, 0x20));
            _mm256_storeu_ps (out + 2 * i + 8, _mm256_permute2f128_ps (lo, hi, 0x31));
        }
        for (; i < n; ++i)
        {
            out[2 * i] = a[i] * scale;
            out[2 * i + 1] = b[i] * scale;
        }
    }

    // Two passes are needed because the floor depends on the peak over all n bins; out holds the
    // bare powers in between.
    __attribute__ ((target ("avx2,fma"))) void logMagnitudeAvx2 (const float* re, const float* im, int n, float* out)
    {
        int k = 0;
        __m256 peak8 = _mm256_setzero_ps();
        for (; k + 8 <= n; k += 8)
        {
            const __m256 r = _mm256_loadu_ps (re + k), i = _mm256_loadu_ps (im + k);
            const __m256 power = _mm256_fmadd_ps (r, r, _mm256_mul_ps (i, i));
            peak8 = _mm256_max_ps (peak8, power);
            _mm256_storeu_ps (out + k, power);
        }
        float lanes[8];
        _mm256_storeu_ps (lanes, peak8);
        float peak = *std::max_element (lanes, lanes + 8);
        for (int j = k; j < n; ++j)
        {
            out[j] = re[j] * re[j] + im[j] * im[j];
            peak = std::max (peak, out[j]);
        }
        // The sum of a non-negative power and this floor is a positive normal float, which logAvx2
        // requires.
        const float floor = std::max (kSilence, kBelowPeak * peak);
        const __m256 floor8 = _mm256_set1_ps (floor);
        for (k = 0; k + 8 <= n; k += 8)
        {
            const __m256 power = _mm256_add_ps (_mm256_loadu_ps (out + k), floor8);
            _mm256_storeu_ps (out + k, _mm256_mul_ps (_mm256_set1_ps (0.5f), logAvx2 (power)));
        }
        for (; k < n; ++k)
            out[k] = 0.5f * std::log (out[k] + floor);
    }

    // The eight bins' source cells lie within 16 neighbouring envelope values (the ratio is at
    // least a half), so two loads and in-register permutes stand in for a gather.
    __attribute__ ((target ("avx2,fma"))) inline __m256 pick16 (const float* from, __m256i index)
    {
        // The permute uses only the low three bits of each index, so both halves are looked up and
        // the comparison chooses. Index 10 fetches from[2] and from[10] and keeps the latter.
        // Indices must lie in 0 to 15.
        const __m256 lo = _mm256_permutevar8x32_ps (_mm256_loadu_ps (from), index);
        const __m256 hi = _mm256_permutevar8x32_ps (_mm256_loadu_ps (from + 8), index);
        return _mm256_blendv_ps (lo, hi, _mm256_castsi256_ps (_mm256_cmpgt_epi32 (index, _mm256_set1_epi32 (7))));
    }

    __attribute__ ((target ("avx2,fma"))) void warpAvx2 (float* re, float* im, const float* env, const float* local,
                                                         int half, float ratio)
    {
        const __m256 inverse = _mm256_set1_ps (1.0f / ratio), vHalf = _mm256_set1_ps ((float) half);
        const __m256 slope = _mm256_set1_ps (kBeyondSlope / (float) half), edge = _mm256_set1_ps (env[half]);
        const __m256i lastCell = _mm256_set1_epi32 (half - 1);
        __m256 bin = _mm256_setr_ps (0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f);
        int k = 0;
        for (; k + 8 <= half + 1; k += 8)
        {
            const __m256 s = _mm256_mul_ps (bin, inverse);
            // The cap keeps lanes beyond the edge from moving the loads further out; what they
            // interpolate is discarded by the blend below. Lane 0 has the lowest bin and so the
            // smallest cell, which makes f0 a valid base for the offsets.
            const __m256i f = _mm256_min_epi32 (_mm256_cvttps_epi32 (s), lastCell);
            const int f0 = _mm256_cvtsi256_si32 (f);
            const __m256i offset = _mm256_sub_epi32 (f, _mm256_set1_epi32 (f0));
            const __m256 e0 = pick16 (env + f0, offset), e1 = pick16 (env + f0 + 1, offset);
            const __m256 inside =
                _mm256_fmadd_ps (_mm256_sub_ps (e1, e0), _mm256_sub_ps (s, _mm256_cvtepi32_ps (f)), e0);
            const __m256 beyond = _mm256_fnmadd_ps (_mm256_sub_ps (s, vHalf), slope, edge);
            const __m256 v = _mm256_blendv_ps (inside, beyond, _mm256_cmp_ps (s, vHalf, _CMP_GE_OQ));
            const __m256 d = _mm256_sub_ps (v, _mm256_loadu_ps (local + k));
            const __m256 clamped =
                _mm256_max_ps (_mm256_min_ps (d, _mm256_set1_ps (kHighest)), _mm256_set1_ps (kDeepest));
            const __m256 g = expAvx2 (clamped);
            _mm256_storeu_ps (re + k, _mm256_mul_ps (_mm256_loadu_ps (re + k), g));
            _mm256_storeu_ps (im + k, _mm256_mul_ps (_mm256_loadu_ps (im + k), g));
            bin = _mm256_add_ps (bin, _mm256_set1_ps (8.0f));
        }
        // half + 1 bins leave at least bin half over when half is a multiple of eight.
        for (; k <= half; ++k)
        {
            const float g = warpGain (env, local, half, ratio, k);
            re[k] *= g;
            im[k] *= g;
        }
    }
#endif
} // namespace

void splitRealSpectrum (const float* zr, const float* zi, int P, const float* c, const float* s, float* outRe,
                        float* outIm, bool vectorised)
{
    // Z[0] packs two real sums, the even samples' and the odd ones'. Their sum is bin 0 and their
    // difference bin P, so the output arrays need P + 1 entries.
    const float r0 = zr[0], i0 = zi[0];
    outRe[0] = r0 + i0;
    outIm[0] = 0.0f;
#if PAX_SPECTRUM_X86
    // The plain loop is this test's else branch, or stands on its own without the macro; bin P is
    // filled in after either.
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
    // Bin 0 pairs with bin P, and their sum and difference give twice the two values packed in
    // Z[0]. It is done apart because only one of its two outputs exists.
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

float foldEven (const float* y, int N, const float* c, const float* s, float* z, bool vectorised)
{
    // In the cosine sum for Y[1] the end points weigh +1/2 and -1/2. The cosine changes sign
    // between j and N - j, so the inner samples enter as differences.
    const float odd = 0.5f * (y[0] - y[N]);
    z[0] = 0.5f * (y[0] + y[N]);
#if PAX_SPECTRUM_X86
    if (vectorised)
        return foldEvenAvx2 (y, N, c, s, z, odd);
#endif
    float sum = odd;
    // At j = N / 2 the pair is a single sample: d is 0, both writes store the sample itself and
    // the sum gains nothing.
    for (int j = 1; j <= N / 2; ++j)
    {
        const float mean = 0.5f * (y[j] + y[N - j]), d = y[j] - y[N - j];
        const float t = s[j] * d;
        z[j] = mean + t;
        z[N - j] = mean - t;
        sum += c[j] * d;
    }
    return sum;
}

void unfoldCosine (const float* re, const float* im, float first, int last, float* Y, bool vectorised)
{
    Y[0] = re[0];
    // With last = 0 the caller wants one value, and Y may have no room for a second.
    if (last < 1)
        return;
    Y[1] = first;
#if PAX_SPECTRUM_X86
    if (vectorised)
    {
        unfoldCosineAvx2 (re, im, first, last, Y);
        return;
    }
#endif
    float odd = first;
    for (int k = 1; 2 * k <= last; ++k)
    {
        Y[2 * k] = re[k];
        if (2 * k + 1 <= last)
        {
            odd -= im[k];
            Y[2 * k + 1] = odd;
        }
    }
}

void interleave (const float* a, const float* b, int n, float scale, float* out, bool vectorised)
{
#if PAX_SPECTRUM_X86
    // Writes 2n floats to out, and none when n is zero.
    if (vectorised)
    {
        interleaveAvx2 (a, b, n, scale, out);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
    {
        out[2 * i] = a[i] * scale;
        out[2 * i + 1] = b[i] * scale;
    }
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
    float peak = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        out[k] = re[k] * re[k] + im[k] * im[k];
        peak = std::max (peak, out[k]);
    }
    // The peak must be complete before any logarithm is taken, otherwise early bins would get a
    // lower floor than later ones.
    const float floor = std::max (kSilence, kBelowPeak * peak);
    for (int k = 0; k < n; ++k)
        out[k] = 0.5f * std::log (out[k] + floor);
}

void warpSpectrum (float* re, float* im, const float* env, const float* local, int half, float ratio, bool vectorised)
{
#if PAX_SPECTRUM_X86
    // Below a ratio of 0.5 eight bins can span more cells than pick16 reaches: at 0.4 the last
    // lies 17 cells from the first, past the limit of 15. The plain loop has no such limit and
    // does not read env beyond env[half].
    if (vectorised && ratio >= 0.5f && half >= 16)
    {
        warpAvx2 (re, im, env, local, half, ratio);
        return;
    }
#endif
    for (int k = 0; k <= half; ++k)
    {
        // One real gain scales both parts, so the bin's phase is kept.
        const float g = warpGain (env, local, half, ratio, k);
        re[k] *= g;
        im[k] *= g;
    }
}
} // namespace pax::detail

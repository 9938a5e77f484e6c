/*
 * Computes power-of-two complex transforms in place on separate real and imaginary arrays.
 * prepare() fills the twiddle, bit-reversal and swap tables; transform() then permutes its input
 * and hands it to transformReordered(), which solves two and four points directly and sends longer
 * input through stages(). There allStages() sets the order of the passes for the plain and the
 * AVX2 kernels alike, so both read the same tables in the same layout. Lengths are checked through
 * reversal(), and the kernels below rely on that check.
 */
#include "Fft.h"

#include <cmath>
#include <utility>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// The AVX2 kernels use GCC-style target attributes, which let them be compiled without raising the
// instruction set of the whole file. Elsewhere the macro stays undefined, counts as 0 in #if, and
// the plain code is used.
#define PAX_FFT_X86 1
#endif

namespace pax::detail
{
namespace
{
    constexpr float kHalfRoot = 0.70710678118654752f;

    // Borrowed pointers into the table vectors of Fft. prepare() may reallocate those, so stages()
    // fills this afresh on each call and nothing keeps it.
    struct Passes
    {
        const float* radix2;
        const float* radix4;
        const int32_t* radix4At;
    };

    // Lengths 2, 4 and 8 of each group of eight. The twiddles are 1, -i and the eighth roots
    // of unity, so each is a swap of parts or a scaling by the square root of a half.
    void eightsPlain (float* __restrict re, float* __restrict im, int n)
    {
        for (int g = 0; g < n; g += 8)
        {
            float* r = re + g;
            float* i = im + g;
            float ar[8], ai[8], br[8], bi[8];
            for (int p = 0; p < 8; p += 2)
            {
                ar[p] = r[p] + r[p + 1];
                ai[p] = i[p] + i[p + 1];
                ar[p + 1] = r[p] - r[p + 1];
                ai[p + 1] = i[p] - i[p + 1];
            }
            // Joins pairs into fours. Slot p + 3 takes the twiddle -i, which turns a + bi into b -
            // ai, hence the crossed parts and the one minus sign in tr and ti.
            for (int p = 0; p < 8; p += 4)
            {
                br[p] = ar[p] + ar[p + 2];
                bi[p] = ai[p] + ai[p + 2];
                br[p + 2] = ar[p] - ar[p + 2];
                bi[p + 2] = ai[p] - ai[p + 2];
                const float tr = ai[p + 3], ti = -ar[p + 3];
                br[p + 1] = ar[p + 1] + tr;
                bi[p + 1] = ai[p + 1] + ti;
                br[p + 3] = ar[p + 1] - tr;
                bi[p + 3] = ai[p + 1] - ti;
            }
            // Slots 4 to 7 take the twiddles 1, h(1 - i), -i and h(-1 - i), with h the square root
            // of a half. A value of 1 + 0i in slot 5 thus becomes h - hi, and in slot 7 it becomes
            // -h - hi.
            const float tr[4] = { br[4], (br[5] + bi[5]) * kHalfRoot, bi[6], (bi[7] - br[7]) * kHalfRoot };
            const float ti[4] = { bi[4], (bi[5] - br[5]) * kHalfRoot, -br[6], -(br[7] + bi[7]) * kHalfRoot };
            for (int j = 0; j < 4; ++j)
            {
                r[j] = br[j] + tr[j];
                i[j] = bi[j] + ti[j];
                r[j + 4] = br[j] - tr[j];
                i[j + 4] = bi[j] - ti[j];
            }
        }
    }

    // Joins neighbouring groups of eight into transforms of 16, so n must be a multiple of 16. The
    // table holds eight cosines followed by eight negated sines, and the products are therefore
    // ordinary complex multiplications.
    void radix2Plain (float* __restrict re, float* __restrict im, int n, const float* __restrict tw)
    {
        const float* c = tw;
        const float* sn = tw + 8;
        for (int s = 0; s < n; s += 16)
        {
            float* ra = re + s;
            float* ia = im + s;
            for (int j = 0; j < 8; ++j)
            {
                const float br = ra[j + 8], bi = ia[j + 8];
                const float tr = br * c[j] - bi * sn[j], ti = br * sn[j] + bi * c[j];
                // The upper half is written first: it needs the old ra[j] and ia[j], which the two
                // lines after it overwrite.
                ra[j + 8] = ra[j] - tr;
                ia[j + 8] = ia[j] - ti;
                ra[j] += tr;
                ia[j] += ti;
            }
        }
    }

    // One radix-4 pass of length 4q. In bit-reversed order the block's quarters hold the
    // transforms of its samples at 0, 2, 1 and 3 mod 4, hence the second and third swap roles.
    void radix4Plain (float* __restrict re, float* __restrict im, int n, int q, const float* __restrict tw)
    {
        const float *c1 = tw, *s1 = tw + q, *c2 = tw + 2 * q, *s2 = tw + 3 * q, *c3 = tw + 4 * q, *s3 = tw + 5 * q;
        for (int s = 0; s < n; s += 4 * q)
        {
            float *r0 = re + s, *r1 = r0 + q, *r2 = r1 + q, *r3 = r2 + q;
            float *i0 = im + s, *i1 = i0 + q, *i2 = i1 + q, *i3 = i2 + q;
            for (int j = 0; j < q; ++j)
            {
                const float b1r = r2[j] * c1[j] - i2[j] * s1[j], b1i = r2[j] * s1[j] + i2[j] * c1[j];
                const float b2r = r1[j] * c2[j] - i1[j] * s2[j], b2i = r1[j] * s2[j] + i1[j] * c2[j];
                const float b3r = r3[j] * c3[j] - i3[j] * s3[j], b3i = r3[j] * s3[j] + i3[j] * c3[j];
                // Two radix-2 layers in one: t0 and t1 combine the samples at 0 and 2 mod 4, t2
                // and t3 those at 1 and 3 mod 4.
                const float t0r = r0[j] + b2r, t0i = i0[j] + b2i, t1r = r0[j] - b2r, t1i = i0[j] - b2i;
                const float t2r = b1r + b3r, t2i = b1i + b3i, t3r = b1r - b3r, t3i = b1i - b3i;
                r0[j] = t0r + t2r;
                i0[j] = t0i + t2i;
                r2[j] = t0r - t2r;
                i2[j] = t0i - t2i;
                // Quarter 1 is t1 - i t3 and quarter 3 is t1 + i t3. Multiplying by -i only swaps
                // the parts and flips a sign, so the last layer needs no multiplications. The
                // results come out in natural order, although the inputs of the middle quarters
                // were swapped.
                r1[j] = t1r + t3i;
                i1[j] = t1i - t3r;
                r3[j] = t1r - t3i;
                i3[j] = t1i + t3r;
            }
        }
    }

    // With an odd count of stages past length 8, the radix-2 pass of length 16 goes first,
    // fused with the groups of eight (sixteens) where the vector code has that.
    template <typename Eights, typename Sixteens, typename Radix4>
    inline void allStages (float* re, float* im, int n, const Passes& p, Eights eights, Sixteens sixteens,
                           Radix4 radix4)
    {
        // Needs n to be a power of two and at least 8. len is the transform length finished so
        // far.
        int bits = 3, len = 8;
        while ((1 << bits) < n)
            ++bits;
        // A radix-4 pass covers two stages, so an odd remainder needs the extra radix-2 stage. For
        // n = 512, bits is 9 and six stages are left: passes of 32, 128 and 512 follow the eights.
        // For n = 1024 seven are left: the sixteens come first, then 64, 256 and 1024.
        if ((bits - 3) % 2 != 0)
        {
            sixteens (re, im, n, p.radix2);
            len = 16;
        }
        else
        {
            eights (re, im, n);
        }
        // The length is multiplied before the first pass, so the shortest radix-4 pass is 32 and b
        // is at least 5, the first length prepare() builds twiddles for. With n of 8 or 16 the
        // loop does not run.
        for (len *= 4; len <= n; len *= 4)
        {
            int b = 0;
            while ((1 << b) < len)
                ++b;
            radix4 (re, im, n, len / 4, p.radix4 + p.radix4At[b]);
        }
    }

    // Has the signature of the fused vector version but goes over the data twice.
    void sixteensPlain (float* re, float* im, int n, const float* tw)
    {
        eightsPlain (re, im, n);
        radix2Plain (re, im, n, tw);
    }

    void stagesPlain (float* re, float* im, int n, const Passes& p)
    {
        allStages (re, im, n, p, eightsPlain, sixteensPlain, radix4Plain);
    }

#if PAX_FFT_X86
    // Lengths 2, 4 and 8 of the group of eight in one register pair.
    __attribute__ ((target ("avx2,fma"))) inline void eightAvx2 (__m256& vr, __m256& vi)
    {
        // The sign vectors turn one fused multiply-add into a whole butterfly: the register times
        // the signs, plus itself with the partners exchanged. For a pair (3, 1) the first slot
        // gives 3 + 1 = 4 and the second -1 + 3 = 2.
        const __m256 sign1 = _mm256_setr_ps (1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f);
        const __m256 sign2 = _mm256_setr_ps (1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f);
        const __m256 sign3 = _mm256_setr_ps (1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f);
        const __m256 negateLast =
            _mm256_castsi256_ps (_mm256_setr_epi32 (0, 0, 0, (int) 0x80000000u, 0, 0, 0, (int) 0x80000000u));
        const float h = kHalfRoot;
        // Twiddles of the length-8 step. The lower four slots are multiplied by 1 and pass
        // unchanged, so the register needs no splitting.
        const __m256 c8 = _mm256_setr_ps (1.0f, 1.0f, 1.0f, 1.0f, 1.0f, h, 0.0f, -h);
        const __m256 s8 = _mm256_setr_ps (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -h, -1.0f, -h);
        // The partner lies one slot away here, two slots away for length 4 (0x4E) and in the other
        // half of the register for length 8. Fused operations round once, so the results can
        // differ from eightsPlain in the last bits.
        vr = _mm256_fmadd_ps (vr, sign1, _mm256_permute_ps (vr, 0xB1));
        vi = _mm256_fmadd_ps (vi, sign1, _mm256_permute_ps (vi, 0xB1));
        // The last of each four takes the twiddle -i: (re, im) becomes (im, -re).
        const __m256 pr = _mm256_blend_ps (vr, vi, 0x88);
        const __m256 pi = _mm256_blend_ps (vi, _mm256_xor_ps (vr, negateLast), 0x88);
        vr = _mm256_fmadd_ps (pr, sign2, _mm256_permute_ps (pr, 0x4E));
        vi = _mm256_fmadd_ps (pi, sign2, _mm256_permute_ps (pi, 0x4E));
        const __m256 tr = _mm256_fmsub_ps (vr, c8, _mm256_mul_ps (vi, s8));
        const __m256 ti = _mm256_fmadd_ps (vr, s8, _mm256_mul_ps (vi, c8));
        vr = _mm256_fmadd_ps (tr, sign3, _mm256_permute2f128_ps (tr, tr, 1));
        vi = _mm256_fmadd_ps (ti, sign3, _mm256_permute2f128_ps (ti, ti, 1));
    }

    __attribute__ ((target ("avx2,fma"))) void eightsAvx2 (float* re, float* im, int n)
    {
        for (int g = 0; g < n; g += 8)
        {
            __m256 vr = _mm256_loadu_ps (re + g), vi = _mm256_loadu_ps (im + g);
            eightAvx2 (vr, vi);
            _mm256_storeu_ps (re + g, vr);
            _mm256_storeu_ps (im + g, vi);
        }
    }

    // Two groups of eight and the radix-2 length 16 between them, in one pass.
    __attribute__ ((target ("avx2,fma"))) void sixteensAvx2 (float* re, float* im, int n, const float* tw)
    {
        // The same eight twiddles serve every group of 16, so they are loaded once, outside the
        // loop.
        const __m256 c = _mm256_loadu_ps (tw), sn = _mm256_loadu_ps (tw + 8);
        for (int g = 0; g < n; g += 16)
        {
            __m256 ar = _mm256_loadu_ps (re + g), ai = _mm256_loadu_ps (im + g);
            __m256 br = _mm256_loadu_ps (re + g + 8), bi = _mm256_loadu_ps (im + g + 8);
            eightAvx2 (ar, ai);
            eightAvx2 (br, bi);
            const __m256 tr = _mm256_fmsub_ps (br, c, _mm256_mul_ps (bi, sn));
            const __m256 ti = _mm256_fmadd_ps (br, sn, _mm256_mul_ps (bi, c));
            _mm256_storeu_ps (re + g, _mm256_add_ps (ar, tr));
            _mm256_storeu_ps (im + g, _mm256_add_ps (ai, ti));
            _mm256_storeu_ps (re + g + 8, _mm256_sub_ps (ar, tr));
            _mm256_storeu_ps (im + g + 8, _mm256_sub_ps (ai, ti));
        }
    }

    // Multiplies eight complex values by c + i s. The tables store s as the negated sine, which
    // makes this the forward rotation.
    __attribute__ ((target ("avx2,fma"))) inline void rotate (__m256 xr, __m256 xi, const float* c, const float* s,
                                                              __m256& outR, __m256& outI)
    {
        const __m256 wr = _mm256_loadu_ps (c), wi = _mm256_loadu_ps (s);
        outR = _mm256_fmsub_ps (xr, wr, _mm256_mul_ps (xi, wi));
        outI = _mm256_fmadd_ps (xr, wi, _mm256_mul_ps (xi, wr));
    }

    // The same butterfly as radix4Plain, eight values of j at a time. There is no loop for a
    // remainder: q must be a multiple of 8, which holds because the shortest pass is 32 long and
    // has q = 8.
    __attribute__ ((target ("avx2,fma"), noinline)) void radix4Avx2 (float* re, float* im, int n, int q,
                                                                     const float* tw)
    {
        const int q2 = 2 * q, q3 = 3 * q, q4 = 4 * q, q5 = 5 * q;
        for (int s = 0; s < n; s += q4)
        {
            float* r = re + s;
            float* i = im + s;
            for (int j = 0; j < q; j += 8, r += 8, i += 8)
            {
                const float* w = tw + j;
                __m256 b1r, b1i, b2r, b2i, b3r, b3i;
                // w + q to w + q5 step through the six runs of q twiddles, while r + q to r + q3
                // step through the quarters of the data. As in the plain version, b1 comes from
                // the third quarter and b2 from the second.
                rotate (_mm256_loadu_ps (r + q2), _mm256_loadu_ps (i + q2), w, w + q, b1r, b1i);
                rotate (_mm256_loadu_ps (r + q3), _mm256_loadu_ps (i + q3), w + q4, w + q5, b3r, b3i);
                const __m256 t2r = _mm256_add_ps (b1r, b3r), t2i = _mm256_add_ps (b1i, b3i);
                const __m256 t3r = _mm256_sub_ps (b1r, b3r), t3i = _mm256_sub_ps (b1i, b3i);
                rotate (_mm256_loadu_ps (r + q), _mm256_loadu_ps (i + q), w + q2, w + q3, b2r, b2i);
                const __m256 x0r = _mm256_loadu_ps (r), x0i = _mm256_loadu_ps (i);
                const __m256 t0r = _mm256_add_ps (x0r, b2r), t0i = _mm256_add_ps (x0i, b2i);
                const __m256 t1r = _mm256_sub_ps (x0r, b2r), t1i = _mm256_sub_ps (x0i, b2i);
                _mm256_storeu_ps (r, _mm256_add_ps (t0r, t2r));
                _mm256_storeu_ps (i, _mm256_add_ps (t0i, t2i));
                _mm256_storeu_ps (r + q2, _mm256_sub_ps (t0r, t2r));
                _mm256_storeu_ps (i + q2, _mm256_sub_ps (t0i, t2i));
                _mm256_storeu_ps (r + q, _mm256_add_ps (t1r, t3i));
                _mm256_storeu_ps (i + q, _mm256_sub_ps (t1i, t3r));
                _mm256_storeu_ps (r + q3, _mm256_sub_ps (t1r, t3i));
                _mm256_storeu_ps (i + q3, _mm256_add_ps (t1i, t3r));
            }
        }
    }

    // The bit reversal of n = 2^b values, b >= 6, in blocks of 64: index i splits into its top
    // three bits, b - 6 middle ones and the low three. The eight vectors of one middle value
    // (loaded in bit-reversed order of their top bits) are transposed, so that vector l holds
    // the values with low bits l, in the order their reversed indices run, and it is stored
    // whole where those indices start.
    __attribute__ ((target ("avx2,fma"))) void reorderAvx2 (const float* src, float* dst, int n,
                                                            const int32_t* middleReversal)
    {
        // Used twice: to pick the order in which the eight source vectors are loaded, and to place
        // the transposed vectors. For n = 64, index 1 is lane 1 of the first vector, moves to lane
        // 0 of vector 1 and is stored at 4 * 8 = 32, which is 000001 reversed. Index 8 is lane 0
        // of the fifth vector loaded and ends at 4.
        static constexpr int kReverse3[8] = { 0, 4, 2, 6, 1, 5, 3, 7 };
        const int eighth = n / 8;
        const int middles = n / 64;
        for (int m = 0; m < middles; ++m)
        {
            __m256 r[8];
            for (int v = 0; v < 8; ++v)
                r[v] = _mm256_loadu_ps (src + kReverse3[v] * eighth + m * 8);
            // An 8 by 8 transpose in three steps: interleave pairs of vectors, gather fours within
            // the 128-bit halves, then join the halves. 0x20 joins the low halves, giving columns
            // 0 to 3, and 0x31 the high halves, giving columns 4 to 7.
            const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
            const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
            const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
            const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
            const __m256 u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xEE);
            const __m256 u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xEE);
            const __m256 u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xEE);
            const __m256 u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xEE);
            // With n = 64 there is a single block and no middle bits to reverse, which the null
            // pointer stands for. Otherwise block m lands at its reversed number, possibly over
            // source values not yet read if src and dst were the same array.
            float* out = dst + (middleReversal != nullptr ? middleReversal[m] : 0) * 8;
            _mm256_storeu_ps (out + kReverse3[0] * eighth, _mm256_permute2f128_ps (u0, u4, 0x20));
            _mm256_storeu_ps (out + kReverse3[1] * eighth, _mm256_permute2f128_ps (u1, u5, 0x20));
            _mm256_storeu_ps (out + kReverse3[2] * eighth, _mm256_permute2f128_ps (u2, u6, 0x20));
            _mm256_storeu_ps (out + kReverse3[3] * eighth, _mm256_permute2f128_ps (u3, u7, 0x20));
            _mm256_storeu_ps (out + kReverse3[4] * eighth, _mm256_permute2f128_ps (u0, u4, 0x31));
            _mm256_storeu_ps (out + kReverse3[5] * eighth, _mm256_permute2f128_ps (u1, u5, 0x31));
            _mm256_storeu_ps (out + kReverse3[6] * eighth, _mm256_permute2f128_ps (u2, u6, 0x31));
            _mm256_storeu_ps (out + kReverse3[7] * eighth, _mm256_permute2f128_ps (u3, u7, 0x31));
        }
    }

    __attribute__ ((target ("avx2,fma"))) void stagesAvx2 (float* re, float* im, int n, const Passes& p)
    {
        allStages (re, im, n, p, eightsAvx2, sixteensAvx2, radix4Avx2);
    }
#endif
} // namespace

// Allocates and fills the tables for every length up to maxSize at once, so later calls of any
// smaller length only look up an offset. Calling it again replaces the tables and invalidates
// pointers handed out by reversal().
void Fft::prepare (int maxSize)
{
    size = maxSize;
    sizeLog2 = 0;
    while ((1 << sizeLog2) < maxSize)
        ++sizeLog2;

    // turns is a fraction of the full circle. Every entry is evaluated on its own in double and
    // rounded once, so no error builds up along the table. The sine is negated for the forward
    // direction.
    auto twiddle = [] (double turns, bool sine)
    {
        const double theta = 6.283185307179586 * turns;
        return sine ? -(float) std::sin (theta) : (float) std::cos (theta);
    };
    radix2.assign (16, 0.0f);
    for (int j = 0; j < 8; ++j)
    {
        radix2[(size_t) j] = twiddle (j / 16.0, false);
        radix2[(size_t) j + 8] = twiddle (j / 16.0, true);
    }
    radix4.clear();
    // Entries below 5 stay 0 and are not read, as no radix-4 pass is shorter than 32.
    radix4At.assign ((size_t) sizeLog2 + 1, 0);
    for (int b = 5; b <= sizeLog2; ++b)
    {
        const int len = 1 << b;
        // A length takes 6 * len / 4 floats: 48 for length 32, so length 64 starts at 48 and
        // length 128 at 48 + 96 = 144. The push order below has to match the order in which the
        // radix-4 kernels step through the runs.
        radix4At[(size_t) b] = (int32_t) radix4.size();
        for (int m = 1; m <= 3; ++m)
            for (bool sine : { false, true })
                for (int j = 0; j < len / 4; ++j)
                    radix4.push_back (twiddle ((double) (m * j) / len, sine));
    }

    reversed.clear();
    // One entry more than there are lengths, so that the end of the longest one can be read as the
    // start at b + 1.
    reversedAt.assign ((size_t) sizeLog2 + 2, 0);
    swapPairs.clear();
    swapAt.assign ((size_t) sizeLog2 + 2, 0);
    for (int b = 0; b <= sizeLog2; ++b)
    {
        reversedAt[(size_t) b] = (int32_t) reversed.size();
        swapAt[(size_t) b] = (int32_t) swapPairs.size();
        for (int i = 0; i < (1 << b); ++i)
        {
            int r = 0;
            // Moves bit k to bit b - 1 - k. With b = 3, i = 3 (011) gives r = 6 (110).
            for (int k = 0; k < b; ++k)
                r |= ((i >> k) & 1) << (b - 1 - k);
            reversed.push_back (r);
            // Reversal is its own inverse, so a pair is recorded only from its smaller index;
            // recorded twice, it would be swapped back. Indices that read the same both ways need
            // no swap. For length 8 the list is 1, 4, 3, 6.
            if (i < r)
            {
                swapPairs.push_back (i);
                swapPairs.push_back (r);
            }
        }
    }
    reversedAt[(size_t) sizeLog2 + 1] = (int32_t) reversed.size();
    swapAt[(size_t) sizeLog2 + 1] = (int32_t) swapPairs.size();
}

// Also the length check of the other methods. Before prepare() size is 0, so every n gives nullptr
// and the transforms do nothing.
const int32_t* Fft::reversal (int n) const
{
    if (n < 2 || n > size || (n & (n - 1)) != 0)
        return nullptr;
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return reversed.data() + reversedAt[(size_t) bits];
}

void Fft::reorder (const float* src, float* dst, int n) const
{
    const int32_t* order = reversal (n);
    if (order == nullptr || src == nullptr || dst == nullptr)
        return;
#if PAX_FFT_X86
    // The vector version works in blocks of 64 and cannot take less. From 128 points on, the n /
    // 64 block numbers need a reversal of their own, taken from the same tables.
    if (n >= 64 && vectorCode())
    {
        reorderAvx2 (src, dst, n, n >= 128 ? reversal (n / 64) : nullptr);
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        dst[order[i]] = src[i];
}

void Fft::transform (float* re, float* im, int n, bool inverse) const
{
    if (reversal (n) == nullptr || re == nullptr || im == nullptr)
        return;
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    // The swaps of one length run up to the start of the next length's, which for the longest is
    // the closing entry prepare() adds. Swapping needs no second buffer, unlike reorder().
    const int32_t* pair = swapPairs.data() + swapAt[(size_t) bits];
    const int32_t* const pairsEnd = swapPairs.data() + swapAt[(size_t) bits + 1];
    for (; pair != pairsEnd; pair += 2)
    {
        std::swap (re[pair[0]], re[pair[1]]);
        std::swap (im[pair[0]], im[pair[1]]);
    }
    transformReordered (re, im, n, inverse);
}

void Fft::transformReordered (float* re, float* im, int n, bool inverse) const
{
    if (reversal (n) == nullptr || re == nullptr || im == nullptr)
        return;
    // The inverse transform of x is the forward one of x with its parts swapped, parts swapped.
    if (inverse)
        std::swap (re, im);
    // The passes start with whole groups of eight, so shorter input is finished here.
    if (n < 8)
    {
        // Two or four points, held as x0 x1 or x0 x2 x1 x3.
        const float r0 = re[0] + re[1], i0 = im[0] + im[1], r1 = re[0] - re[1], i1 = im[0] - im[1];
        if (n == 2)
        {
            re[0] = r0, im[0] = i0, re[1] = r1, im[1] = i1;
            return;
        }
        // r3 and i3 already carry the twiddle -i. For the input 0, 1, 0, 0, held as 0 0 1 0, r2 is
        // 1 and i3 is -1, and the output is 1, -i, -1, i.
        const float r2 = re[2] + re[3], i2 = im[2] + im[3], r3 = im[2] - im[3], i3 = re[3] - re[2];
        re[0] = r0 + r2, im[0] = i0 + i2, re[2] = r0 - r2, im[2] = i0 - i2;
        re[1] = r1 + r3, im[1] = i1 + i3, re[3] = r1 - r3, im[3] = i1 - i3;
        return;
    }
    stages (re, im, n);
}

void Fft::stages (float* re, float* im, int n) const
{
    const Passes p{ radix2.data(), radix4.data(), radix4At.data() };
#if PAX_FFT_X86
    // The one place where the kernels for the passes are chosen. The AVX2 functions must not be
    // reached without this test, since their instructions fault on a processor that lacks them.
    if (vectorCode())
    {
        stagesAvx2 (re, im, n, p);
        return;
    }
#endif
    stagesPlain (re, im, n, p);
}
} // namespace pax::detail

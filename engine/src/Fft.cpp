#include "Fft.h"

#include <cmath>
#include <utility>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PAX_FFT_X86 1
#endif

namespace pax::detail
{
namespace
{
    constexpr float kHalfRoot = 0.70710678118654752f;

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
                const float t0r = r0[j] + b2r, t0i = i0[j] + b2i, t1r = r0[j] - b2r, t1i = i0[j] - b2i;
                const float t2r = b1r + b3r, t2i = b1i + b3i, t3r = b1r - b3r, t3i = b1i - b3i;
                r0[j] = t0r + t2r;
                i0[j] = t0i + t2i;
                r2[j] = t0r - t2r;
                i2[j] = t0i - t2i;
                r1[j] = t1r + t3i;
                i1[j] = t1i - t3r;
                r3[j] = t1r - t3i;
                i3[j] = t1i + t3r;
            }
        }
    }

    template <typename Eights, typename Radix2, typename Radix4>
    inline void allStages (float* re, float* im, int n, const Passes& p, Eights eights, Radix2 radix2, Radix4 radix4)
    {
        eights (re, im, n);
        int bits = 3, len = 8;
        while ((1 << bits) < n)
            ++bits;
        if ((bits - 3) % 2 != 0)
        {
            radix2 (re, im, n, p.radix2);
            len = 16;
        }
        for (len *= 4; len <= n; len *= 4)
        {
            int b = 0;
            while ((1 << b) < len)
                ++b;
            radix4 (re, im, n, len / 4, p.radix4 + p.radix4At[b]);
        }
    }

    void stagesPlain (float* re, float* im, int n, const Passes& p)
    {
        allStages (re, im, n, p, eightsPlain, radix2Plain, radix4Plain);
    }

#if PAX_FFT_X86
    __attribute__ ((target ("avx2,fma"))) void eightsAvx2 (float* re, float* im, int n)
    {
        const __m256 sign1 = _mm256_setr_ps (1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f);
        const __m256 sign2 = _mm256_setr_ps (1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f);
        const __m256 sign3 = _mm256_setr_ps (1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f);
        const __m256 negateLast =
            _mm256_castsi256_ps (_mm256_setr_epi32 (0, 0, 0, (int) 0x80000000u, 0, 0, 0, (int) 0x80000000u));
        const float h = kHalfRoot;
        const __m256 c8 = _mm256_setr_ps (1.0f, 1.0f, 1.0f, 1.0f, 1.0f, h, 0.0f, -h);
        const __m256 s8 = _mm256_setr_ps (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -h, -1.0f, -h);
        for (int g = 0; g < n; g += 8)
        {
            __m256 vr = _mm256_loadu_ps (re + g), vi = _mm256_loadu_ps (im + g);
            vr = _mm256_fmadd_ps (vr, sign1, _mm256_permute_ps (vr, 0xB1));
            vi = _mm256_fmadd_ps (vi, sign1, _mm256_permute_ps (vi, 0xB1));
            // The last of each four takes the twiddle -i: (re, im) becomes (im, -re).
            const __m256 pr = _mm256_blend_ps (vr, vi, 0x88);
            const __m256 pi = _mm256_blend_ps (vi, _mm256_xor_ps (vr, negateLast), 0x88);
            vr = _mm256_fmadd_ps (pr, sign2, _mm256_permute_ps (pr, 0x4E));
            vi = _mm256_fmadd_ps (pi, sign2, _mm256_permute_ps (pi, 0x4E));
            const __m256 tr = _mm256_fmsub_ps (vr, c8, _mm256_mul_ps (vi, s8));
            const __m256 ti = _mm256_fmadd_ps (vr, s8, _mm256_mul_ps (vi, c8));
            _mm256_storeu_ps (re + g, _mm256_fmadd_ps (tr, sign3, _mm256_permute2f128_ps (tr, tr, 1)));
            _mm256_storeu_ps (im + g, _mm256_fmadd_ps (ti, sign3, _mm256_permute2f128_ps (ti, ti, 1)));
        }
    }

    __attribute__ ((target ("avx2,fma"))) void radix2Avx2 (float* re, float* im, int n, const float* tw)
    {
        const __m256 c = _mm256_loadu_ps (tw), sn = _mm256_loadu_ps (tw + 8);
        for (int s = 0; s < n; s += 16)
        {
            const __m256 ar = _mm256_loadu_ps (re + s), ai = _mm256_loadu_ps (im + s);
            const __m256 br = _mm256_loadu_ps (re + s + 8), bi = _mm256_loadu_ps (im + s + 8);
            const __m256 tr = _mm256_fmsub_ps (br, c, _mm256_mul_ps (bi, sn));
            const __m256 ti = _mm256_fmadd_ps (br, sn, _mm256_mul_ps (bi, c));
            _mm256_storeu_ps (re + s, _mm256_add_ps (ar, tr));
            _mm256_storeu_ps (im + s, _mm256_add_ps (ai, ti));
            _mm256_storeu_ps (re + s + 8, _mm256_sub_ps (ar, tr));
            _mm256_storeu_ps (im + s + 8, _mm256_sub_ps (ai, ti));
        }
    }

    __attribute__ ((target ("avx2,fma"))) void radix4Avx2 (float* re, float* im, int n, int q, const float* tw)
    {
        for (int s = 0; s < n; s += 4 * q)
        {
            float *r0 = re + s, *r1 = r0 + q, *r2 = r1 + q, *r3 = r2 + q;
            float *i0 = im + s, *i1 = i0 + q, *i2 = i1 + q, *i3 = i2 + q;
            for (int j = 0; j < q; j += 8)
            {
                const float* w = tw + j;
                const __m256 c1 = _mm256_loadu_ps (w), s1 = _mm256_loadu_ps (w + q);
                const __m256 c2 = _mm256_loadu_ps (w + 2 * q), s2 = _mm256_loadu_ps (w + 3 * q);
                const __m256 c3 = _mm256_loadu_ps (w + 4 * q), s3 = _mm256_loadu_ps (w + 5 * q);
                const __m256 x1r = _mm256_loadu_ps (r1 + j), x1i = _mm256_loadu_ps (i1 + j);
                const __m256 x2r = _mm256_loadu_ps (r2 + j), x2i = _mm256_loadu_ps (i2 + j);
                const __m256 x3r = _mm256_loadu_ps (r3 + j), x3i = _mm256_loadu_ps (i3 + j);
                const __m256 b1r = _mm256_fmsub_ps (x2r, c1, _mm256_mul_ps (x2i, s1));
                const __m256 b1i = _mm256_fmadd_ps (x2r, s1, _mm256_mul_ps (x2i, c1));
                const __m256 b2r = _mm256_fmsub_ps (x1r, c2, _mm256_mul_ps (x1i, s2));
                const __m256 b2i = _mm256_fmadd_ps (x1r, s2, _mm256_mul_ps (x1i, c2));
                const __m256 b3r = _mm256_fmsub_ps (x3r, c3, _mm256_mul_ps (x3i, s3));
                const __m256 b3i = _mm256_fmadd_ps (x3r, s3, _mm256_mul_ps (x3i, c3));
                const __m256 x0r = _mm256_loadu_ps (r0 + j), x0i = _mm256_loadu_ps (i0 + j);
                const __m256 t0r = _mm256_add_ps (x0r, b2r), t0i = _mm256_add_ps (x0i, b2i);
                const __m256 t1r = _mm256_sub_ps (x0r, b2r), t1i = _mm256_sub_ps (x0i, b2i);
                const __m256 t2r = _mm256_add_ps (b1r, b3r), t2i = _mm256_add_ps (b1i, b3i);
                const __m256 t3r = _mm256_sub_ps (b1r, b3r), t3i = _mm256_sub_ps (b1i, b3i);
                _mm256_storeu_ps (r0 + j, _mm256_add_ps (t0r, t2r));
                _mm256_storeu_ps (i0 + j, _mm256_add_ps (t0i, t2i));
                _mm256_storeu_ps (r2 + j, _mm256_sub_ps (t0r, t2r));
                _mm256_storeu_ps (i2 + j, _mm256_sub_ps (t0i, t2i));
                _mm256_storeu_ps (r1 + j, _mm256_add_ps (t1r, t3i));
                _mm256_storeu_ps (i1 + j, _mm256_sub_ps (t1i, t3r));
                _mm256_storeu_ps (r3 + j, _mm256_sub_ps (t1r, t3i));
                _mm256_storeu_ps (i3 + j, _mm256_add_ps (t1i, t3r));
            }
        }
    }

    __attribute__ ((target ("avx2,fma"))) void stagesAvx2 (float* re, float* im, int n, const Passes& p)
    {
        allStages (re, im, n, p, eightsAvx2, radix2Avx2, radix4Avx2);
    }

    bool hasAvx2() { return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"); }
#endif
} // namespace

void Fft::setVectorised (bool on)
{
#if PAX_FFT_X86
    avx2 = on && hasAvx2();
#else
    avx2 = on && false;
#endif
}

void Fft::prepare (int maxSize)
{
    setVectorised (true);
    size = maxSize;
    sizeLog2 = 0;
    while ((1 << sizeLog2) < maxSize)
        ++sizeLog2;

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
    radix4At.assign ((size_t) sizeLog2 + 1, 0);
    for (int b = 5; b <= sizeLog2; ++b)
    {
        const int len = 1 << b;
        radix4At[(size_t) b] = (int32_t) radix4.size();
        for (int m = 1; m <= 3; ++m)
            for (bool sine : { false, true })
                for (int j = 0; j < len / 4; ++j)
                    radix4.push_back (twiddle ((double) (m * j) / len, sine));
    }

    reversed.clear();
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
            for (int k = 0; k < b; ++k)
                r |= ((i >> k) & 1) << (b - 1 - k);
            reversed.push_back (r);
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

const int32_t* Fft::reversal (int n) const
{
    if (n < 2 || n > size || (n & (n - 1)) != 0)
        return nullptr;
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    return reversed.data() + reversedAt[(size_t) bits];
}

void Fft::transform (float* re, float* im, int n, bool inverse) const
{
    if (reversal (n) == nullptr || re == nullptr || im == nullptr)
        return;
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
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
    if (n < 8)
    {
        // Two or four points, held as x0 x1 or x0 x2 x1 x3.
        const float r0 = re[0] + re[1], i0 = im[0] + im[1], r1 = re[0] - re[1], i1 = im[0] - im[1];
        if (n == 2)
        {
            re[0] = r0, im[0] = i0, re[1] = r1, im[1] = i1;
            return;
        }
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
    if (avx2)
    {
        stagesAvx2 (re, im, n, p);
        return;
    }
#endif
    stagesPlain (re, im, n, p);
}
} // namespace pax::detail

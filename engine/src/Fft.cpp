#include "Fft.h"

#include <cmath>
#include <utility>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PAX_FFT_X86 1
#endif

namespace pax::detail
{
namespace
{
    // The stages from length 8 up. Each butterfly computes exactly what the textbook loop does
    // (t = u times the twiddle, then the sum and the difference), only grouped so that
    // neighbouring butterflies of a stage run side by side in vector registers.
    inline void stagesFrom8 (float* __restrict re, float* __restrict im, int n, const float* __restrict cosTable,
                             const float* __restrict sinTable)
    {
        for (int len = 8; len <= n; len <<= 1)
        {
            const int half = len / 2;
            const float* __restrict c = cosTable + (half - 1);
            const float* __restrict sn = sinTable + (half - 1);
            for (int s = 0; s < n; s += len)
            {
                float* __restrict ra = re + s;
                float* __restrict ia = im + s;
                float* __restrict rb = re + s + half;
                float* __restrict ib = im + s + half;
                for (int j = 0; j < half; ++j)
                {
                    const float tr = rb[j] * c[j] - ib[j] * sn[j];
                    const float ti = rb[j] * sn[j] + ib[j] * c[j];
                    rb[j] = ra[j] - tr;
                    ib[j] = ia[j] - ti;
                    ra[j] += tr;
                    ia[j] += ti;
                }
            }
        }
    }

    void stagesPlain (float* re, float* im, int n, const float* c, const float* s) { stagesFrom8 (re, im, n, c, s); }

#if PAX_FFT_X86
    // Plain AVX2, no fused multiply-add: the same roundings as the plain version.
    __attribute__ ((target ("avx2"))) void stagesAvx2 (float* re, float* im, int n, const float* c, const float* s)
    {
        stagesFrom8 (re, im, n, c, s);
    }
#endif
} // namespace

void Fft::prepare (int maxSize)
{
    size = maxSize;
    sizeLog2 = 0;
    while ((1 << sizeLog2) < maxSize)
        ++sizeLog2;
    const auto half = (size_t) (maxSize / 2);
    twiddleCos.assign (half, 0.0f);
    twiddleSin.assign (half, 0.0f);
    for (size_t k = 0; k < half; ++k)
    {
        const double theta = 6.283185307179586 * (double) k / (double) maxSize;
        twiddleCos[k] = (float) std::cos (theta);
        twiddleSin[k] = -(float) std::sin (theta);
    }

    const auto entries = (size_t) (maxSize > 1 ? maxSize - 1 : 0);
    stageCos.assign (entries, 0.0f);
    stageSinForward.assign (entries, 0.0f);
    stageSinInverse.assign (entries, 0.0f);
    for (int len = 2; len <= maxSize; len <<= 1)
    {
        const int stride = maxSize / len;
        for (int j = 0; j < len / 2; ++j)
        {
            const auto at = (size_t) (len / 2 - 1 + j);
            stageCos[at] = twiddleCos[(size_t) (j * stride)];
            stageSinForward[at] = twiddleSin[(size_t) (j * stride)];
            stageSinInverse[at] = -twiddleSin[(size_t) (j * stride)];
        }
    }

    // The swaps of the bit-reversal permutation of every length 2^b <= maxSize, in the order
    // the textbook loop makes them.
    swapPairs.clear();
    swapStart.assign ((size_t) sizeLog2 + 2, 0);
    for (int b = 0; b <= sizeLog2; ++b)
    {
        swapStart[(size_t) b] = (int32_t) swapPairs.size();
        const int n = 1 << b;
        for (int i = 1, j = 0; i < n; ++i)
        {
            int bit = n >> 1;
            while ((j & bit) != 0)
            {
                j &= ~bit;
                bit >>= 1;
            }
            j |= bit;
            if (i < j)
            {
                swapPairs.push_back (i);
                swapPairs.push_back (j);
            }
        }
    }
    swapStart[(size_t) sizeLog2 + 1] = (int32_t) swapPairs.size();
}

void Fft::transform (float* re, float* im, int n, bool inverse) const
{
    if (n < 2 || n > size || (n & (n - 1)) != 0 || re == nullptr || im == nullptr)
        return;

    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    const int32_t* pair = swapPairs.data() + swapStart[(size_t) bits];
    const int32_t* const pairsEnd = swapPairs.data() + swapStart[(size_t) bits + 1];
    for (; pair != pairsEnd; pair += 2)
    {
        std::swap (re[pair[0]], re[pair[1]]);
        std::swap (im[pair[0]], im[pair[1]]);
    }

    const float* c = stageCos.data();
    const float* sn = inverse ? stageSinInverse.data() : stageSinForward.data();
    if (n == 2)
    {
        const float tr = re[1], ti = im[1];
        re[1] = re[0] - tr;
        im[1] = im[0] - ti;
        re[0] += tr;
        im[0] += ti;
        return;
    }

    // Lengths 2 and 4 in one pass over each group of four. At length 2 the twiddle is 1, so the
    // butterfly is a plain sum and difference; length 4 uses the table's two twiddles.
    const float c0 = c[1], s0 = sn[1], c1 = c[2], s1 = sn[2];
    for (int g = 0; g < n; g += 4)
    {
        float r0 = re[g], r1 = re[g + 1], r2 = re[g + 2], r3 = re[g + 3];
        float i0 = im[g], i1 = im[g + 1], i2 = im[g + 2], i3 = im[g + 3];
        float t = r1, u = i1;
        r1 = r0 - t;
        i1 = i0 - u;
        r0 += t;
        i0 += u;
        t = r3, u = i3;
        r3 = r2 - t;
        i3 = i2 - u;
        r2 += t;
        i2 += u;

        float tr = r2 * c0 - i2 * s0, ti = r2 * s0 + i2 * c0;
        re[g + 2] = r0 - tr;
        im[g + 2] = i0 - ti;
        re[g] = r0 + tr;
        im[g] = i0 + ti;
        tr = r3 * c1 - i3 * s1;
        ti = r3 * s1 + i3 * c1;
        re[g + 3] = r1 - tr;
        im[g + 3] = i1 - ti;
        re[g + 1] = r1 + tr;
        im[g + 1] = i1 + ti;
    }
    if (n == 4)
        return;

#if PAX_FFT_X86
    if (__builtin_cpu_supports ("avx2"))
    {
        stagesAvx2 (re, im, n, c, sn);
        return;
    }
#endif
    stagesPlain (re, im, n, c, sn);
}
} // namespace pax::detail

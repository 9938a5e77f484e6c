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
    // The stages from length 4 up. Each butterfly computes exactly what the textbook loop does
    // (t = u times the twiddle, then the sum and the difference), only grouped so that
    // neighbouring butterflies of a stage run side by side in vector registers.
    inline void stagesFrom4 (float* __restrict re, float* __restrict im, int n, const float* __restrict cosTable,
                             const float* __restrict sinTable)
    {
        for (int len = 4; len <= n; len <<= 1)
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

    void stagesPlain (float* re, float* im, int n, const float* c, const float* s) { stagesFrom4 (re, im, n, c, s); }

#if PAX_FFT_X86
    // Plain AVX2, no fused multiply-add: the same roundings as the plain version.
    __attribute__ ((target ("avx2"))) void stagesAvx2 (float* re, float* im, int n, const float* c, const float* s)
    {
        stagesFrom4 (re, im, n, c, s);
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

    bitReversed.assign ((size_t) maxSize, 0);
    for (int i = 0; i < maxSize; ++i)
    {
        int r = 0;
        for (int b = 0; b < sizeLog2; ++b)
            r |= ((i >> b) & 1) << (sizeLog2 - 1 - b);
        bitReversed[(size_t) i] = r;
    }
}

void Fft::transform (float* re, float* im, int n, bool inverse) const
{
    if (n < 2 || n > size || (n & (n - 1)) != 0 || re == nullptr || im == nullptr)
        return;

    int shift = sizeLog2;
    for (int m = n; m > 1; m >>= 1)
        --shift;
    for (int i = 1; i < n; ++i)
    {
        const int j = bitReversed[(size_t) i] >> shift;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    // Length 2: the twiddle is 1, so the butterfly is a plain sum and difference.
    for (int s = 0; s < n; s += 2)
    {
        const float tr = re[s + 1], ti = im[s + 1];
        re[s + 1] = re[s] - tr;
        im[s + 1] = im[s] - ti;
        re[s] += tr;
        im[s] += ti;
    }

    const float* c = stageCos.data();
    const float* sn = inverse ? stageSinInverse.data() : stageSinForward.data();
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

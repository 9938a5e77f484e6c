#include "Kernels.h"

#include <algorithm>
#include "VectorCode.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define PAX_KERNELS_X86 1
#endif

namespace pax::detail
{
namespace
{
    inline double total (const double* s) { return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7])); }
    inline float totalFloat (const float* s)
    {
        return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    }

    // One lag of the symmetric curve in float, lanes and tail as documented. The product is
    // rounded on its own before it is added (this code is built for processors without fused
    // multiply-adds, and the product is a statement of its own).
    float squaredDifferenceFloat (const float* x, const float* y, int n)
    {
        float s[8] = {};
        int j = 0;
        for (; j + 8 <= n; j += 8)
            for (int u = 0; u < 8; ++u)
            {
                const float d = x[j + u] - y[j + u];
                const float square = d * d;
                s[u] += square;
            }
        for (; j < n; ++j)
        {
            const float d = x[j] - y[j];
            const float square = d * d;
            s[0] += square;
        }
        return totalFloat (s);
    }

    double sumSquaredDifferencePlain (const float* x, const float* y, int n)
    {
        double s[8] = {};
        int j = 0;
        for (; j + 8 <= n; j += 8)
            for (int u = 0; u < 8; ++u)
            {
                const float d = x[j + u] - y[j + u];
                s[u] += (double) d * d;
            }
        for (; j < n; ++j)
        {
            const float d = x[j] - y[j];
            s[0] += (double) d * d;
        }
        return total (s);
    }

    void crossAndEnergyPlain (const double* a, const double* b, int n, double& cross, double& energy)
    {
        double x[8] = {}, e[8] = {};
        int j = 0;
        for (; j + 8 <= n; j += 8)
            for (int u = 0; u < 8; ++u)
            {
                x[u] += a[j + u] * b[j + u];
                e[u] += b[j + u] * b[j + u];
            }
        for (; j < n; ++j)
        {
            x[0] += a[j] * b[j];
            e[0] += b[j] * b[j];
        }
        cross = total (x);
        energy = total (e);
    }

#if PAX_KERNELS_X86
    // A product of two floats is exact in double, so the fused multiply-add rounds exactly as
    // the separate multiply and add of the plain version.
    __attribute__ ((target ("avx2,fma"))) double sumSquaredDifferenceAvx2 (const float* x, const float* y, int n)
    {
        __m256d lo = _mm256_setzero_pd(), hi = _mm256_setzero_pd();
        int j = 0;
        for (; j + 8 <= n; j += 8)
        {
            const __m256 d = _mm256_sub_ps (_mm256_loadu_ps (x + j), _mm256_loadu_ps (y + j));
            const __m256d d0 = _mm256_cvtps_pd (_mm256_castps256_ps128 (d));
            const __m256d d1 = _mm256_cvtps_pd (_mm256_extractf128_ps (d, 1));
            lo = _mm256_fmadd_pd (d0, d0, lo);
            hi = _mm256_fmadd_pd (d1, d1, hi);
        }
        double s[8];
        _mm256_storeu_pd (s, lo);
        _mm256_storeu_pd (s + 4, hi);
        for (; j < n; ++j)
        {
            const float d = x[j] - y[j];
            s[0] += (double) d * d;
        }
        return total (s);
    }

    __attribute__ ((target ("avx2"))) inline float finish (__m256 acc, const float* x, const float* y, int from, int n)
    {
        float s[8];
        _mm256_storeu_ps (s, acc);
        for (int k = from; k < n; ++k)
        {
            const float d = x[k] - y[k];
            const float square = d * d;
            s[0] += square;
        }
        return totalFloat (s);
    }

    __attribute__ ((target ("avx2"))) float oneLagAvx2 (const float* x, const float* y, int n)
    {
        __m256 acc = _mm256_setzero_ps();
        int j = 0;
        for (; j + 8 <= n; j += 8)
        {
            const __m256 d = _mm256_sub_ps (_mm256_loadu_ps (x + j), _mm256_loadu_ps (y + j));
            acc = _mm256_add_ps (acc, _mm256_mul_ps (d, d));
        }
        return finish (acc, x, y, j, n);
    }

    // Lags 2m and 2m + 1 start from the same sample and share its loads.
    __attribute__ ((target ("avx2"))) void symmetricDifferencesAvx2 (const float* frame, int base, int len, int maxLag,
                                                                     float* out)
    {
        for (int t = 1; t <= maxLag; ++t)
        {
            const float* x = frame + base - t / 2;
            if (t % 2 == 1 || t == maxLag)
            {
                out[t - 1] = oneLagAvx2 (x, x + t, len);
                continue;
            }
            __m256 a = _mm256_setzero_ps(), b = _mm256_setzero_ps();
            int j = 0;
            for (; j + 8 <= len; j += 8)
            {
                const __m256 xj = _mm256_loadu_ps (x + j);
                const __m256 da = _mm256_sub_ps (xj, _mm256_loadu_ps (x + t + j));
                const __m256 db = _mm256_sub_ps (xj, _mm256_loadu_ps (x + t + 1 + j));
                a = _mm256_add_ps (a, _mm256_mul_ps (da, da));
                b = _mm256_add_ps (b, _mm256_mul_ps (db, db));
            }
            out[t - 1] = finish (a, x, x + t, j, len);
            out[t] = finish (b, x, x + t + 1, j, len);
            ++t;
        }
    }

    __attribute__ ((target ("avx2,fma"))) void crossAndEnergyAvx2 (const double* a, const double* b, int n,
                                                                   double& cross, double& energy)
    {
        __m256d xl = _mm256_setzero_pd(), xh = _mm256_setzero_pd();
        __m256d el = _mm256_setzero_pd(), eh = _mm256_setzero_pd();
        int j = 0;
        for (; j + 8 <= n; j += 8)
        {
            const __m256d bl = _mm256_loadu_pd (b + j), bh = _mm256_loadu_pd (b + j + 4);
            xl = _mm256_fmadd_pd (_mm256_loadu_pd (a + j), bl, xl);
            xh = _mm256_fmadd_pd (_mm256_loadu_pd (a + j + 4), bh, xh);
            el = _mm256_fmadd_pd (bl, bl, el);
            eh = _mm256_fmadd_pd (bh, bh, eh);
        }
        double x[8], e[8];
        _mm256_storeu_pd (x, xl);
        _mm256_storeu_pd (x + 4, xh);
        _mm256_storeu_pd (e, el);
        _mm256_storeu_pd (e + 4, eh);
        for (; j < n; ++j)
        {
            x[0] += a[j] * b[j];
            e[0] += b[j] * b[j];
        }
        cross = total (x);
        energy = total (e);
    }

    // The engine's one switch of its vector code.
    bool hasAvx2() { return vectorCode(); }
#endif
} // namespace

double sumSquaredDifference (const float* x, const float* y, int n)
{
#if PAX_KERNELS_X86
    if (hasAvx2())
        return sumSquaredDifferenceAvx2 (x, y, n);
#endif
    return sumSquaredDifferencePlain (x, y, n);
}

void symmetricDifferencesPortable (const float* frame, int base, int len, int maxLag, float* out)
{
    for (int t = 1; t <= maxLag; ++t)
    {
        const float* x = frame + base - t / 2;
        out[t - 1] = squaredDifferenceFloat (x, x + t, len);
    }
}

void symmetricDifferences (const float* frame, int base, int len, int maxLag, float* out)
{
#if PAX_KERNELS_X86
    if (hasAvx2())
        return symmetricDifferencesAvx2 (frame, base, len, maxLag, out);
#endif
    symmetricDifferencesPortable (frame, base, len, maxLag, out);
}

void crossAndEnergy (const double* a, const double* b, int n, double& cross, double& energy)
{
#if PAX_KERNELS_X86
    if (hasAvx2())
        return crossAndEnergyAvx2 (a, b, n, cross, energy);
#endif
    crossAndEnergyPlain (a, b, n, cross, energy);
}
} // namespace pax::detail

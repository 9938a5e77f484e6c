#pragma once
// The few inner loops that dominate the analysis, written for four lanes. Each sum is kept as
// four partial sums (lane u takes the terms j with j mod 4 = u, the tail goes to lane 0) added
// as (s0 + s1) + (s2 + s3), with SSE2 where it exists and in plain C++ otherwise; both give
// the same bits.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define PAX_KERNELS_SSE2 1
#endif

namespace pax::detail
{
// Sum over j < n of (double) (x[j] - y[j])^2, the difference taken in float.
inline double sumSquaredDifference (const float* x, const float* y, int n)
{
    int j = 0;
#if PAX_KERNELS_SSE2
    __m128d lo = _mm_setzero_pd(), hi = _mm_setzero_pd();
    for (; j + 4 <= n; j += 4)
    {
        const __m128 d = _mm_sub_ps (_mm_loadu_ps (x + j), _mm_loadu_ps (y + j));
        const __m128d d01 = _mm_cvtps_pd (d);
        const __m128d d23 = _mm_cvtps_pd (_mm_movehl_ps (d, d));
        lo = _mm_add_pd (lo, _mm_mul_pd (d01, d01));
        hi = _mm_add_pd (hi, _mm_mul_pd (d23, d23));
    }
    double s[4];
    _mm_storeu_pd (s, lo);
    _mm_storeu_pd (s + 2, hi);
#else
    double s[4] = { 0.0, 0.0, 0.0, 0.0 };
    for (; j + 4 <= n; j += 4)
        for (int u = 0; u < 4; ++u)
        {
            const float d = x[j + u] - y[j + u];
            s[u] += (double) d * d;
        }
#endif
    for (; j < n; ++j)
    {
        const float d = x[j] - y[j];
        s[0] += (double) d * d;
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// cross = sum of a[j] * b[j] and energy = sum of b[j]^2 over j < n.
inline void crossAndEnergy (const double* a, const double* b, int n, double& cross, double& energy)
{
    int j = 0;
#if PAX_KERNELS_SSE2
    __m128d xl = _mm_setzero_pd(), xh = _mm_setzero_pd(), el = _mm_setzero_pd(), eh = _mm_setzero_pd();
    for (; j + 4 <= n; j += 4)
    {
        const __m128d bl = _mm_loadu_pd (b + j), bh = _mm_loadu_pd (b + j + 2);
        xl = _mm_add_pd (xl, _mm_mul_pd (_mm_loadu_pd (a + j), bl));
        xh = _mm_add_pd (xh, _mm_mul_pd (_mm_loadu_pd (a + j + 2), bh));
        el = _mm_add_pd (el, _mm_mul_pd (bl, bl));
        eh = _mm_add_pd (eh, _mm_mul_pd (bh, bh));
    }
    double x[4], e[4];
    _mm_storeu_pd (x, xl);
    _mm_storeu_pd (x + 2, xh);
    _mm_storeu_pd (e, el);
    _mm_storeu_pd (e + 2, eh);
#else
    double x[4] = { 0.0, 0.0, 0.0, 0.0 }, e[4] = { 0.0, 0.0, 0.0, 0.0 };
    for (; j + 4 <= n; j += 4)
        for (int u = 0; u < 4; ++u)
        {
            x[u] += a[j + u] * b[j + u];
            e[u] += b[j + u] * b[j + u];
        }
#endif
    for (; j < n; ++j)
    {
        x[0] += a[j] * b[j];
        e[0] += b[j] * b[j];
    }
    cross = (x[0] + x[1]) + (x[2] + x[3]);
    energy = (e[0] + e[1]) + (e[2] + e[3]);
}
} // namespace pax::detail

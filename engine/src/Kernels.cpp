/*
 * Sums squared differences and products over short runs of samples, choosing on each call between
 * an AVX2 path and a portable one. Each loop takes blocks of eight terms into eight running sums,
 * puts the leftover terms into the first of them, and folds the eight together through one shared
 * helper. The vector and portable versions are twins: a change to the lanes, the tail or the
 * rounding of one has to be made in the other too. Nothing is kept between calls.
 */
#include "Kernels.h"

#include "VectorCode.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Left undefined elsewhere, where the preprocessor reads the name as 0 and the vector functions
// drop out along with their dispatch.
#define PAX_KERNELS_X86 1
#endif

namespace pax::detail
{
namespace
{
    // Floating-point addition is not associative, so this pairing is part of the result. Elements
    // 0 to 3 are the low vector register and 4 to 7 the high one.
    inline double total (const double* s) { return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7])); }

    // With n = 11, one block fills the eight lanes from terms 0 to 7, then terms 8, 9 and 10 are
    // added to s[0] in turn. With n = 0 the result is 0.
    double sumSquaredDifferencePlain (const float* x, const float* y, int n)
    {
        double s[8] = {};
        int j = 0;
        for (; j + 8 <= n; j += 8)
            for (int u = 0; u < 8; ++u)
            {
                // The difference is rounded to float before it is widened, as the vector
                // subtraction does; subtracting in double would change the last bits.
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

    // The arguments are doubles, but the match with the fused version holds only while their
    // values fit a float: products of full doubles would be rounded here and not there.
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
            // The lower four differences become lanes 0 to 3 and the upper four lanes 4 to 7, the
            // order in which they are stored into s below.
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

    // Four lags share each load of x; every lag keeps its own lanes, so each sum is the same as
    // sumSquaredDifferenceAvx2 gives for that lag alone.
    __attribute__ ((target ("avx2,fma"))) void sumSquaredDifference4Avx2 (const float* x, const float* y, int n,
                                                                          double* out)
    {
        // The last lag reads up to y[n + 2], so y needs n + 3 readable values while x needs n.
        __m256d lo[4], hi[4];
        for (int u = 0; u < 4; ++u)
            lo[u] = hi[u] = _mm256_setzero_pd();
        int j = 0;
        for (; j + 8 <= n; j += 8)
        {
            const __m256 xj = _mm256_loadu_ps (x + j);
            for (int u = 0; u < 4; ++u)
            {
                const __m256 d = _mm256_sub_ps (xj, _mm256_loadu_ps (y + u + j));
                const __m256d d0 = _mm256_cvtps_pd (_mm256_castps256_ps128 (d));
                const __m256d d1 = _mm256_cvtps_pd (_mm256_extractf128_ps (d, 1));
                lo[u] = _mm256_fmadd_pd (d0, d0, lo[u]);
                hi[u] = _mm256_fmadd_pd (d1, d1, hi[u]);
            }
        }
        for (int u = 0; u < 4; ++u)
        {
            double s[8];
            _mm256_storeu_pd (s, lo[u]);
            _mm256_storeu_pd (s + 4, hi[u]);
            // Each lag starts its tail again from where the blocks ended, so j itself must stay
            // unchanged here.
            for (int k = j; k < n; ++k)
            {
                const float d = x[k] - y[u + k];
                s[0] += (double) d * d;
            }
            out[u] = total (s);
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
            // Each half of b is loaded once and serves both the cross sum and the energy.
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
    // The target attribute lets the AVX2 code compile in a build for older processors, so this
    // test is what keeps its instructions from running on one that lacks them.
    if (hasAvx2())
        return sumSquaredDifferenceAvx2 (x, y, n);
#endif
    return sumSquaredDifferencePlain (x, y, n);
}

void sumSquaredDifference4 (const float* x, const float* y, int n, double* out)
{
#if PAX_KERNELS_X86
    if (hasAvx2())
        return sumSquaredDifference4Avx2 (x, y, n, out);
#endif
    for (int u = 0; u < 4; ++u)
        out[u] = sumSquaredDifferencePlain (x, y + u, n);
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

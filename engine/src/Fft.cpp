#include "Fft.h"

#include <cmath>
#include <utility>

namespace pax::detail
{
void Fft::prepare (int maxSize)
{
    size = maxSize;
    const auto half = (size_t) (maxSize / 2);
    twiddleCos.assign (half, 0.0f);
    twiddleSin.assign (half, 0.0f);
    for (size_t k = 0; k < half; ++k)
    {
        const double theta = 6.283185307179586 * (double) k / (double) maxSize;
        twiddleCos[k] = (float) std::cos (theta);
        twiddleSin[k] = -(float) std::sin (theta);
    }
}

void Fft::transform (float* re, float* im, int n, bool inverse) const
{
    if (n < 2 || n > size || (n & (n - 1)) != 0 || re == nullptr || im == nullptr)
        return;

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
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len / 2;
        const int stride = size / len;
        for (int s = 0; s < n; s += len)
        {
            for (int j = 0; j < half; ++j)
            {
                const float c = twiddleCos[(size_t) (j * stride)];
                const float sn = inverse ? -twiddleSin[(size_t) (j * stride)] : twiddleSin[(size_t) (j * stride)];
                const int a = s + j, b = s + j + half;
                const float tr = re[b] * c - im[b] * sn;
                const float ti = re[b] * sn + im[b] * c;
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
        }
    }
}
} // namespace pax::detail

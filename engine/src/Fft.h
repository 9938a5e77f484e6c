#pragma once
// The engine's in-place complex FFT with tables sized once by prepare(); real-time safe after
// that. Unscaled in both directions: forward then inverse gives n times the input.
//
// Decimation in time: the input is put in bit-reversed order, lengths 2, 4 and 8 are done in
// one pass over each group of eight (taking the radix-2 length 16 along when the count of
// stages left is odd), and the rest in radix-4 passes, so a 512-point transform reads its
// data four times after the reordering. The inverse is the forward transform with the real
// and imaginary parts swapped.

#include "VectorCode.h"

#include <cstdint>
#include <vector>

namespace pax::detail
{
class Fft
{
public:
    // Builds the tables for transforms up to maxSize points (a power of two).
    void prepare (int maxSize);

    // Transforms n points in place. Does nothing unless n is a power of two in 2 ... maxSize.
    void transform (float* re, float* im, int n, bool inverse) const;

    // The same for input already in bit-reversed order (element i at reversal (n)[i]), which
    // saves the permutation where the caller writes its input anyway.
    void transformReordered (float* re, float* im, int n, bool inverse) const;

    // i reversed in log2 (n) bits, for i < n; nullptr unless transform (n) would run.
    const int32_t* reversal (int n) const;

    // dst[reversal (n)[i]] = src[i] for i < n: the input of transformReordered from a sequence
    // in natural order (src and dst must not overlap). Read as 2n values, a sequence packed as
    // real, imaginary, real, ... comes out as n real parts followed by n imaginary parts.
    // Does nothing unless reversal (n) exists.
    void reorder (const float* src, float* dst, int n) const;

    int maxSize() const { return size; }

    // Whether the AVX2 code runs, for this transform and for the formant warp's loops over its
    // bins: the engine's one switch (VectorCode.h).
    bool vectorised() const { return vectorCode(); }

private:
    void stages (float* re, float* im, int n) const;

    int size = 0;
    int sizeLog2 = 0;
    // The radix-4 pass of length L = 4q reads q entries each of cos and -sin of 2 pi j m / L
    // for m = 1, 2, 3, from radix4At[log2 L] in the order c1 s1 c2 s2 c3 s3; the radix-2 pass
    // of length 16 reads its eight twiddles from radix2.
    std::vector<float> radix4, radix2;
    std::vector<int32_t> radix4At;
    // Bit-reversed indices of every length 2^b from reversedAt[b], and the swaps that reorder
    // a sequence of that length, from swapAt[b] to swapAt[b + 1].
    std::vector<int32_t> reversed, reversedAt, swapPairs, swapAt;
};
} // namespace pax::detail

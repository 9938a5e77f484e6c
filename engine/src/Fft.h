#pragma once
// The engine's in-place complex radix-2 FFT with tables sized once by prepare().
// Unscaled in both directions: forward then inverse gives n times the input.

#include <cstdint>
#include <vector>

namespace pax::detail
{
class Fft
{
public:
    // Builds the twiddle tables for transforms up to maxSize points (a power of two).
    void prepare (int maxSize);

    // Transforms n points in place. Does nothing unless n is a power of two in 2 ... maxSize.
    void transform (float* re, float* im, int n, bool inverse) const;

    int maxSize() const { return size; }

private:
    int size = 0;
    int sizeLog2 = 0;
    std::vector<float> twiddleCos, twiddleSin; // cos and -sin of 2 pi k / size
    // The twiddles each stage uses, laid out contiguously per stage length (stage len starts at
    // index len / 2 - 1 and holds len / 2 entries), with the sine for either direction, so the
    // butterflies of a stage read them in order.
    std::vector<float> stageCos, stageSinForward, stageSinInverse;
    // Index pairs swapped by the bit-reversal permutation of length 2^b, for every b up to
    // log2(size): pairs of length 2^b run from swapStart[b] to swapStart[b + 1].
    std::vector<int32_t> swapPairs, swapStart;
};
} // namespace pax::detail

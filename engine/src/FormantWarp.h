#pragma once
// Moves the spectral envelope of one grain by a ratio: a two-pass cepstral upper envelope
// of the grain's log spectrum is stretched, and the grain is reshaped by the difference.
// prepare() allocates; apply() is real-time safe.
//
// Every signal here is real, so the grain's M-point transforms are done as M/2-point complex
// ones on the even and odd samples packed together, keeping bins 0 ... M/2. The log
// spectrum and the cepstrum are moreover even, so each lifter transform is a cosine
// transform of M/2 + 1 points, done with an M/4-point complex one.

#include "Fft.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pax::detail
{
class FormantWarp
{
public:
    void prepare (int fftSize);

    // grain holds count samples, the synthesis position at index halfLength; it has room for
    // capacity samples. smoothing is half the period when voiced, the envelope's quefrency
    // cut-off in samples otherwise (it may fall between two quefrencies; a voiced grain's own
    // envelope is cut at 0.6 of it). Reshaping spreads the grain
    // beyond its window, so the result keeps up to 2 * smoothing samples of that spread on each
    // side (as far as the transform and capacity allow), faded out over its outer half: it
    // starts the returned number of samples before the old first sample and holds
    // count + 2 * returned samples. Cut off at the window instead, the reshaped grain ends in a
    // step that buzzes across the whole spectrum, far above what a formant shift down leaves in
    // the quiet upper bands of a dark voice.
    //
    // With a reference (the same sound cut through a longer window, whose spectrum resolves the
    // envelope more sharply), the envelope moved is the reference's (brought to the grain's level
    // at its peak), raised by the share hold (0 ... 1) of what the grain's own envelope has above
    // it, and the grain is reshaped from its own envelope to that one moved.
    struct Reference
    {
        const float* samples = nullptr;
        int count = 0;
        int halfLength = 0;
        float hold = 0.0f;
    };
    int apply (float* grain, int count, int halfLength, float smoothing, bool voiced, float ratio, const Fft& fft,
               int capacity, const Reference* reference = nullptr);

private:
    // lifter is the quefrency the envelope is cut off at (smoothing, or less for a smoother one).
    void analyse (const float* grain, int count, int halfLength, int M, float smoothing, float lifter, bool voiced,
                  const Fft& fft, float* out);
    // Y[k] = (y[0] + (-1)^k y[N]) / 2 + sum over 0 < j < N of y[j] cos (pi j k / N), for
    // k <= last: the transform of the even sequence y[0 ... N] mirrored over 2N points, halved.
    void cosineTransform (const float* y, int N, float* Y, int last, const Fft& fft);
    // One lifter pass over the log spectrum a[0 ... M/2]; the envelope ends up in env[0 ... M/2].
    // between (0 ... 1; 0 when cutoff is the largest allowed) moves the cut towards cutoff + 1.
    void smoothEnvelope (const float* a, int M, int cutoff, float between, float* env, const Fft& fft);
    // cos and -sin of 2 pi k / L for k <= L / 4 (L a power of two), contiguous.
    const float* quarterCos (int L) const { return quarter.data() + quarterAt[(size_t) log2Of (L)]; }
    const float* quarterSin (int L) const { return quarterCos (L) + L / 4 + 1; }
    static int log2Of (int n);

    int fftSize = 0;
    std::vector<float> specRe, specIm;     // the grain's spectrum, bins 0 ... fftSize/2
    std::vector<float> pack;               // a complex transform of up to fftSize/2 points, parts apart
    std::vector<float> binRe, binIm;       // the cosine transform's bins, 0 ... fftSize/4
    std::vector<float> logMag, upper, env; // log magnitude, the lifted pass input, the envelope
    std::vector<float> target;             // the reference's envelope
    std::vector<float> cepstrum;           // the lifted cepstrum, 0 ... fftSize/2
    std::vector<float> sequence;           // the cosine transform's folded input, fftSize/2
    std::vector<float> timeBuffer;         // the reshaped grain over fftSize samples
    std::vector<float> quarter;            // the quarter-turn twiddles of every length
    std::vector<int32_t> quarterAt;
};
} // namespace pax::detail

#pragma once
// Moves the spectral envelope of one grain by a ratio: a two-pass cepstral upper envelope
// of the grain's log spectrum is stretched, and the grain is reshaped by the difference.
// prepare() allocates; apply() is real-time safe.
//
// Every signal here is real (the grain, the even log spectrum, the even cepstrum), so each
// M-point transform is done as an M/2-point complex one on the even and odd samples packed
// together, and only bins 0 ... M/2 of a spectrum are kept.

#include "Fft.h"

#include <vector>

namespace pax::detail
{
class FormantWarp
{
public:
    void prepare (int fftSize);

    // grain holds count samples, the synthesis position at index halfLength; it has room for
    // capacity samples. smoothing is the envelope's quefrency cut-off in samples (half the
    // period when voiced). Reshaping spreads the grain beyond its window, so the result keeps
    // up to 2 * smoothing samples of that spread on each side (as far as the transform and
    // capacity allow), faded out over its outer half: it starts the returned number of
    // samples before the old first sample and holds count + 2 * returned samples. Cut off at
    // the window instead, the reshaped grain ends in a step that buzzes across the whole
    // spectrum, far above what a formant shift down leaves in the quiet upper bands of a dark
    // voice.
    int apply (float* grain, int count, int halfLength, float smoothing, float ratio, const Fft& fft, int capacity);

private:
    // Bins 0 ... M/2 of the unscaled forward transform of M real samples.
    void realForward (const float* x, int M, float* outRe, float* outIm, const Fft& fft);
    // The M real samples whose spectrum has bins 0 ... M/2 as given, times M (unscaled).
    void realInverse (const float* inRe, const float* inIm, int M, float* x, const Fft& fft);
    // One lifter pass over the even sequence a[0 ... M/2]; the envelope ends up in env[0 ... M/2].
    void smoothEnvelope (const float* a, int M, int cutoff, float* env, const Fft& fft);

    int fftSize = 0;
    std::vector<float> specRe, specIm;     // the grain's spectrum, bins 0 ... fftSize/2
    std::vector<float> evenBuffer;         // an even sequence spelled out over fftSize samples
    std::vector<float> halfRe, halfIm;     // the packed half-length transform
    std::vector<float> binRe, binIm;       // a transform's bins 0 ... fftSize/2
    std::vector<float> logMag, upper, env; // log magnitude, the lifted pass input, the envelope
    std::vector<float> timeBuffer;         // the reshaped grain over fftSize samples
    std::vector<float> rotCos, rotSin;     // cos and -sin of 2 pi k / fftSize, k < fftSize / 2
};
} // namespace pax::detail

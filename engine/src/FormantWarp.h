#pragma once
// Moves the spectral envelope of one grain by a ratio: a two-pass cepstral upper envelope
// of the grain's log spectrum is stretched, and the grain is reshaped by the difference.
// prepare() allocates; apply() is real-time safe.

#include "Fft.h"

#include <vector>

namespace pax::detail
{
class FormantWarp
{
public:
    void prepare (int fftSize);

    // grain holds count samples, the synthesis position at index halfLength.
    // smoothing is the envelope's quefrency cut-off in samples (half the period when voiced).
    void apply (float* grain, int count, int halfLength, float smoothing, float ratio, const Fft& fft);

private:
    void smoothEnvelope (int M, int cutoff, bool upper, const Fft& fft);

    int fftSize = 0;
    std::vector<float> fftRe, fftIm, cepRe, cepIm, logMag;
};
} // namespace pax::detail

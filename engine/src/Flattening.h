#pragma once
// Whitens a detector frame by the inverse of its own linear-prediction envelope, so that no
// harmonic stands out because a formant sits on it. On the flattened frame the period of a
// harmonic that a resonance made dominant is no longer nearly as clean as the true period.
// Real-time safe; the caller owns every buffer.

namespace pax::detail
{
class Flattening
{
public:
    static constexpr int order = 8;

    // detectorRate: the rate of the frames to flatten.
    void prepare (double detectorRate, int frameLength);

    // out[j] = the prediction error of x[j], j = 0 .. n - 1 (n at most the prepared frame
    // length); x[-order .. -1] must be readable (the samples before the frame). A silent frame
    // is copied as it is.
    void apply (const float* x, int n, float* out);

private:
    double lagWindow[order + 1]{};
    float window[4096]{};
    float emphasised[4096]{};
    int windowLength = 0;
};
} // namespace pax::detail

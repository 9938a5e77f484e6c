/*
 * Resamples a stored region by stepping a fractional position through it and blending the two
 * samples around that position. The step is the ratio of the two rates. The position belongs to
 * the caller and carries on from one call to the next, so consecutive blocks join up.
 */
#include "clip/PreviewReader.h"

#include <cmath>

namespace brovik::preview
{
double stepFor (double sourceRate, double outputRate) noexcept
{
    // The floor of 1 rules out division by zero; 44100 against 48000 gives 0.91875, and a NaN from
    // either rate ends as 1.
    const double step = sourceRate / std::max (outputRate, 1.0);
    return std::isfinite (step) && step > 0.0 ? step : 1.0;
}

bool play (const juce::AudioBuffer<float>& src, int length, double& pos, double step, bool loop, float* const* outputs,
           int numOutputs, int numSamples, bool add) noexcept
{
    const int len = std::min (length, src.getNumSamples());
    if (len < 1 || src.getNumChannels() < 1 || numOutputs < 1)
        return true;

    const float* a = src.getReadPointer (0);
    const float* b = src.getReadPointer (src.getNumChannels() > 1 ? 1 : 0);
    float* out0 = outputs[0];
    float* out1 = numOutputs > 1 ? outputs[1] : nullptr;
    const double last = (double) (len - 1);
    if (!std::isfinite (pos) || pos < 0.0)
        pos = 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        // With 4 samples, position 3.5 ends a single pass, while a loop blends sample 3 with
        // sample 0 half and half; from 4.0 on it wraps.
        if (pos > last)
        {
            if (!loop)
            {
                pos = 0.0;
                return false;
            }
            if (pos >= (double) len)
                pos = std::fmod (pos, (double) len);
        }

        // Between the last sample and the first the loop interpolates across the seam.
        const int k = std::min ((int) pos, len - 1);
        const int k1 = k + 1 < len ? k + 1 : (loop ? 0 : len - 1);
        const float f = (float) (pos - (double) k);
        const float vl = a[k] + (a[k1] - a[k]) * f;
        const float vr = b[k] + (b[k1] - b[k]) * f;

        if (out1 != nullptr)
        {
            if (out0 != nullptr)
                out0[i] = add ? out0[i] + vl : vl;
            out1[i] = add ? out1[i] + vr : vr;
        }
        else if (out0 != nullptr)
        {
            const float v = (vl + vr) * 0.5f;
            out0[i] = add ? out0[i] + v : v;
        }
        pos += step;
    }
    return true;
}
} // namespace brovik::preview

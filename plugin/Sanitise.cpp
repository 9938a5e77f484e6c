/*
 * Rewrites each sample of a buffer in place; both guards share one loop and differ only in the
 * function they pass to it.
 */
#include "plugin/Sanitise.h"

#include <cmath>

namespace brovik
{
namespace
{
    template <typename Fn>
    void forEachSample (juce::AudioBuffer<float>& buffer, Fn&& fn)
    {
        const int n = buffer.getNumSamples();
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            float* x = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                x[i] = fn (x[i]);
        }
    }
} // namespace

void sanitiseInput (juce::AudioBuffer<float>& buffer)
{
    // jlimit lets a NaN through, since its comparisons fail, so finiteness is tested first; an
    // infinity becomes 0, not 16.
    forEachSample (buffer, [] (float v) { return std::isfinite (v) ? juce::jlimit (-16.0f, 16.0f, v) : 0.0f; });
}

void sanitiseOutput (juce::AudioBuffer<float>& buffer)
{
    forEachSample (buffer, [] (float v) { return std::isfinite (v) ? v : 0.0f; });
}
} // namespace brovik

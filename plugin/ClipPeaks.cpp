/*
 * Reduces the first one or two channels to their largest magnitude per bin, and returns all zeros
 * when there is no audio to read.
 */
#include "plugin/ClipPeaks.h"

#include <algorithm>

namespace brovik
{
std::vector<float> peaks (const juce::AudioBuffer<float>& buffer, int64_t numSamples, int bins)
{
    std::vector<float> result ((size_t) std::max (bins, 0), 0.0f);
    const int64_t n = std::min (numSamples, (int64_t) buffer.getNumSamples());
    if (n < 1 || buffer.getNumChannels() < 1 || buffer.hasBeenCleared())
        return result;

    const int channels = std::min (buffer.getNumChannels(), 2);
    for (int i = 0; i < bins; ++i)
    {
        const int64_t start = (int64_t) i * n / bins;
        // With n = 3 and bins = 4, bins 0 and 1 both read sample 0; without the widening, integer
        // division would leave bin 0 empty.
        const int64_t end = std::min (std::max (start + 1, (int64_t) (i + 1) * n / bins), n);
        float value = 0.0f;
        for (int c = 0; c < channels; ++c)
            value = std::max (value, buffer.getMagnitude (c, (int) start, (int) (end - start)));
        result[(size_t) i] = value;
    }
    return result;
}
} // namespace brovik

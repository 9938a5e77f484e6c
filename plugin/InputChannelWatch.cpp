#include "plugin/InputChannelWatch.h"

#include <cmath>

namespace brovik
{
namespace
{
    bool silent (const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
            if (x[i] != 0.0f)
                return false;
        return true;
    }
} // namespace

void InputChannelWatch::prepare (double sampleRate)
{
    returnSamples = (int) std::ceil (kReturnSeconds * (sampleRate > 0.0 ? sampleRate : 48000.0));
    reset();
}

void InputChannelWatch::reset()
{
    absent = -1;
    soundingFor = 0;
}

int InputChannelWatch::absentChannel (const float* left, const float* right, int numSamples)
{
    if (left == nullptr || right == nullptr || numSamples < 1)
        return absent;

    const bool silentLeft = silent (left, numSamples);
    const bool silentRight = silent (right, numSamples);

    if (absent < 0)
    {
        if (silentLeft != silentRight)
        {
            absent = silentLeft ? 0 : 1;
            soundingFor = 0;
        }
        return absent;
    }

    if (absent == 0 ? silentLeft : silentRight)
    {
        soundingFor = 0;
    }
    else
    {
        soundingFor += numSamples;
        if (soundingFor >= returnSamples)
        {
            absent = -1;
            soundingFor = 0;
        }
    }
    return absent;
}
} // namespace brovik

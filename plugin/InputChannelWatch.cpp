/*
 * Detects a stereo input with one dead side by testing each block for exact zeros, and holds that
 * verdict in absent (-1 none, 0 left, 1 right) until the side has sounded long enough.
 */
#include "plugin/InputChannelWatch.h"

#include <algorithm>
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
    // A host may announce any rate; the count of samples must still fit.
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? std::min (sampleRate, 1.0e7) : 48000.0;
    returnSamples = (int) std::ceil (kReturnSeconds * rate);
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
        // Two silent channels do not tell which one is missing, so only a block where exactly one
        // sounds decides.
        if (silentLeft != silentRight)
        {
            absent = silentLeft ? 0 : 1;
            soundingFor = 0;
        }
        return absent;
    }

    if (absent == 0 ? silentLeft : silentRight)
    {
        // One silent block restarts the count: with returnSamples at 1000 and blocks of 512, it
        // takes two sounding blocks in a row to end the absence.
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

/*
 * Plays the LISTEN preview on an output device, handing playDirect the rate noted at device start
 * and the running devicePos.
 */
#include "clip/DirectOut.h"

namespace brovik
{
void DirectOut::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                                  int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Clearing comes before the early return, so a callback with LISTEN off outputs silence
    // instead of leftover samples. Channels may be null.
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    if (numOutputs <= 0 || !preview.isPlaying())
        return;
    preview.playDirect (outputs, numOutputs, numSamples, devicePos, deviceRate);
}

void DirectOut::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        deviceRate = device->getCurrentSampleRate();
}

void DirectOut::audioDeviceStopped()
{
    if (!detached.load())
        preview.setPlaying (false);
}
} // namespace brovik

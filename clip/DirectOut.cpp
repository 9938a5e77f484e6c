#include "clip/DirectOut.h"

#include "clip/PreviewReader.h"

namespace brovik
{
void BrovikPaxProcessor::DirectOut::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs,
                                                                      int numOutputs, int numSamples,
                                                                      const juce::AudioIODeviceCallbackContext&)
{
    for (int c = 0; c < numOutputs; ++c)
        if (outputs[c] != nullptr)
            juce::FloatVectorOperations::clear (outputs[c], numSamples);

    if (numOutputs <= 0 || !processor.previewPlaying.load())
        return;

    const juce::SpinLock::ScopedTryLockType lock (processor.previewLock);
    if (!lock.isLocked())
        return;

    const int length = std::min (processor.previewLength, processor.previewBuffer.getNumSamples());
    if (length > 1)
    {
        if (processor.previewRestart.exchange (false))
            devicePos = 0.0;

        const double step = preview::stepFor (processor.previewRate, deviceRate);
        if (!preview::play (processor.previewBuffer, length, devicePos, step, processor.previewLoop.load(), outputs,
                            numOutputs, numSamples, false))
            processor.previewPlaying = false;

        processor.previewFraction = (float) (devicePos / (double) std::max (length - 1, 1));
    }
}

void BrovikPaxProcessor::DirectOut::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device != nullptr && device->getCurrentSampleRate() > 0.0)
        deviceRate = device->getCurrentSampleRate();
}

void BrovikPaxProcessor::DirectOut::audioDeviceStopped()
{
    if (!detached.load())
        processor.previewPlaying = false;
}
} // namespace brovik

#include "clip/DirectOut.h"
#include "clip/PreviewReader.h"

namespace brovik
{
bool BrovikPaxProcessor::startDirectPreview()
{
    if (directDevice == nullptr)
    {
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        const auto error = manager->initialise (0, 2, nullptr, true);
        // Without a sound card the manager reports no error and simply opens nothing.
        if (error.isNotEmpty() || manager->getCurrentAudioDevice() == nullptr)
        {
            manager->closeAudioDevice();
            previewPlaying = false;
            return false;
        }
        directDevice = std::move (manager);
    }

    // The old callback must be off the device before it is deleted: the device thread may be inside it.
    if (directOut != nullptr)
    {
        directOut->detach();
        directDevice->removeAudioCallback (directOut.get());
    }
    directOut = std::make_unique<DirectOut> (*this);
    previewRestart = true;
    directActive = true;
    directDevice->addAudioCallback (directOut.get());
    return true;
}

void BrovikPaxProcessor::stopDirectPreview()
{
    if (directOut != nullptr)
        directOut->detach();
    if (directDevice != nullptr)
    {
        if (directOut != nullptr)
            directDevice->removeAudioCallback (directOut.get());
        directDevice->closeAudioDevice();
        directDevice.reset();
    }
    directOut.reset();
    directActive = false;
}

// Host route: adds the preview on top of the block the engine produced.
void BrovikPaxProcessor::addHostPreview (juce::AudioBuffer<float>& buffer)
{
    if (!previewPlaying.load() || directActive.load())
        return;

    const juce::SpinLock::ScopedTryLockType lock (previewLock);
    if (!lock.isLocked())
        return;

    const int length = std::min (previewLength, previewBuffer.getNumSamples());
    if (length <= 0 || previewBuffer.getNumChannels() < 1)
        return;

    if (previewRestart.exchange (false))
    {
        previewPos = 0;
        previewSubPos = 0.0;
    }

    const int samples = buffer.getNumSamples();
    const int outs = buffer.getNumChannels();
    const int right = previewBuffer.getNumChannels() > 1 ? 1 : 0;
    const double step = preview::stepFor (previewRate, currentSampleRate);

    if (step == 1.0 && previewSubPos == 0.0)
    {
        // Same rate: whole pieces, sample for sample.
        int done = 0;
        while (done < samples)
        {
            if (previewPos >= length)
            {
                if (previewLoop.load())
                    previewPos = 0;
                else
                {
                    previewPlaying = false;
                    previewPos = 0;
                    break;
                }
            }
            const int m = std::min (length - previewPos, samples - done);
            if (m > 0 && !previewBuffer.hasBeenCleared())
            {
                if (outs >= 2)
                {
                    buffer.addFrom (0, done, previewBuffer, 0, previewPos, m);
                    buffer.addFrom (1, done, previewBuffer, right, previewPos, m);
                }
                else
                {
                    buffer.addFrom (0, done, previewBuffer, 0, previewPos, m, 0.5f);
                    buffer.addFrom (0, done, previewBuffer, right, previewPos, m, 0.5f);
                }
            }
            previewPos += m;
            done += m;
        }
    }
    else
    {
        // A clip captured at another rate is converted, so it keeps its pitch and speed.
        float* channels[2] = { buffer.getWritePointer (0), outs >= 2 ? buffer.getWritePointer (1) : nullptr };
        double pos = (double) previewPos + previewSubPos;
        if (!preview::play (previewBuffer, length, pos, step, previewLoop.load(), channels, std::min (outs, 2), samples,
                            true))
            previewPlaying = false;
        previewPos = (int) pos;
        previewSubPos = pos - (double) previewPos;
    }

    previewFraction = (float) ((double) previewPos + previewSubPos) / (float) (length < 2 ? 1 : length);
}
} // namespace brovik

#include "clip/DirectOut.h"

namespace brovik
{
// Host route: adds the preview on top of the block the engine produced.
void BrovikPaxProcessor::stopDirectPreview()
{
    if (directDevice != nullptr && directOut != nullptr)
        directDevice->removeAudioCallback (directOut.get());
    if (directDevice != nullptr)
        directDevice->closeAudioDevice();
    directDevice.reset();
    directOut.reset();
    directActive = false;
}
void BrovikPaxProcessor::addHostPreview (juce::AudioBuffer<float>& buffer)
{
    if (! previewPlaying.load() || directActive.load())
        return;

    const juce::SpinLock::ScopedTryLockType lock (previewLock);
    if (! lock.isLocked())
        return;

    if (previewLength > 0 && previewBuffer.getNumChannels() >= 2)
    {
        if (previewRestart.exchange (false))
            previewPos = 0;

        const int samples = buffer.getNumSamples();
        const int outs = buffer.getNumChannels();
        int done = 0;
        while (done < samples)
        {
            if (previewPos >= previewLength)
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
            const int m = std::min (previewLength - previewPos, samples - done);
            if (m > 0 && ! previewBuffer.hasBeenCleared())
            {
                if (outs >= 2)
                {
                    buffer.addFrom (0, done, previewBuffer, 0, previewPos, m);
                    buffer.addFrom (1, done, previewBuffer, 1, previewPos, m);
                }
                else
                {
                    buffer.addFrom (0, done, previewBuffer, 0, previewPos, m, 0.5f);
                    buffer.addFrom (0, done, previewBuffer, 1, previewPos, m, 0.5f);
                }
            }
            previewPos += m;
            done += m;
        }
        previewFraction = (float) previewPos / (float) (previewLength < 2 ? 1 : previewLength);
    }
}
} // namespace brovik

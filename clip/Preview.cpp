/*
 * Plays one stored region through either of two routes: the host's block or the computer's own
 * output device. The render worker swaps in regions under previewLock, and both audio routes only
 * try that lock, skipping a block instead of waiting. directActive decides which route sounds, and
 * the atomics carry play, loop, restart and playhead between threads. Each route keeps its own
 * read position, so a restart request is taken by the route that plays next.
 */
#include "clip/Preview.h"

#include "clip/DirectOut.h"
#include "clip/PreviewReader.h"

namespace brovik
{
Preview::Preview() = default;

Preview::~Preview()
{
    if (directDevice != nullptr || directOut != nullptr)
        stopDirectPreview();
}

void Preview::toggleListen() noexcept
{
    // The request comes before the play flag, so an audio thread that sees LISTEN on finds the
    // restart already waiting.
    if (!previewPlaying.load())
        previewRestart = true;
    previewPlaying = !previewPlaying.load();
}

void Preview::setRegion (const juce::AudioBuffer<float>& region, double sampleRate)
{
    juce::AudioBuffer<float> copy;
    copy.makeCopyOf (region);
    {
        const juce::SpinLock::ScopedLockType lock (previewLock);
        std::swap (previewBuffer, copy);
        previewLength = previewBuffer.getNumSamples();
        previewRate = sampleRate;
        // With a shorter region the position may land on its end, where the next host block loops
        // or stops.
        previewPos = std::min (previewPos, previewLength);
    }
}

int Preview::hostPosition() const
{
    const juce::SpinLock::ScopedLockType lock (previewLock);
    return previewPos;
}

int Preview::length() const
{
    const juce::SpinLock::ScopedLockType lock (previewLock);
    return previewLength;
}

double Preview::sampleRate() const
{
    const juce::SpinLock::ScopedLockType lock (previewLock);
    return previewRate;
}

bool Preview::startDirectPreview()
{
    // A device that is already open is used again; only the callback is made anew.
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
    // Raised before the callback goes on the device, so that the host route falls silent first.
    directActive = true;
    directDevice->addAudioCallback (directOut.get());
    return true;
}

// The callback leaves the device before the device closes, and is deleted only after that.
// previewPlaying is left alone, so a preview still switched on continues through the host route
// once directActive drops.
void Preview::stopDirectPreview()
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

void Preview::addToHostBlock (juce::AudioBuffer<float>& buffer, double hostRate) noexcept
{
    if (!previewPlaying.load() || directActive.load())
        return;

    const juce::SpinLock::ScopedTryLockType lock (previewLock);
    if (!lock.isLocked())
        return;

    const int length = std::min (previewLength, previewBuffer.getNumSamples());
    if (length <= 0 || previewBuffer.getNumChannels() < 1)
        return;

    // Taken only after the lock and the length check, so a request outlives the blocks skipped
    // above.
    if (previewRestart.exchange (false))
    {
        previewPos = 0;
        previewSubPos = 0.0;
    }

    const int samples = buffer.getNumSamples();
    const int outs = buffer.getNumChannels();
    const int right = previewBuffer.getNumChannels() > 1 ? 1 : 0;
    const double step = preview::stepFor (previewRate, hostRate);

    if (step == 1.0 && previewSubPos == 0.0)
    {
        // Same rate: whole pieces, sample for sample.
        int done = 0;
        // Copies up to the region's end, wraps and goes on. With 1000 samples, position 900 and a
        // block of 512, it adds 100, wraps and adds 412; without LOOP it stops after the 100 and
        // leaves the rest of the block as it was. A length above 0 makes every pass advance.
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
            // A cleared region has nothing to add, yet the position still moves on below.
            if (m > 0 && !previewBuffer.hasBeenCleared())
            {
                if (outs >= 2)
                {
                    buffer.addFrom (0, done, previewBuffer, 0, previewPos, m);
                    buffer.addFrom (1, done, previewBuffer, right, previewPos, m);
                }
                else
                {
                    // A single output gets the average of both channels; a mono region is added
                    // twice at half and keeps its level.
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
        // Split so that the fraction carries into the next block: 1234.75 becomes 1234 and 0.75.
        previewPos = (int) pos;
        previewSubPos = pos - (double) previewPos;
    }

    previewFraction = (float) ((double) previewPos + previewSubPos) / (float) (length < 2 ? 1 : length);
}

// The position belongs to the caller and is advanced in place, leaving previewPos to the host
// route. A region of fewer than two samples leaves the outputs and the restart request untouched.
void Preview::playDirect (float* const* outputs, int numOutputs, int numSamples, double& devicePos,
                          double deviceRate) noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (previewLock);
    if (!lock.isLocked())
        return;

    const int length = std::min (previewLength, previewBuffer.getNumSamples());
    if (length > 1)
    {
        if (previewRestart.exchange (false))
            devicePos = 0.0;

        const double step = preview::stepFor (previewRate, deviceRate);
        if (!preview::play (previewBuffer, length, devicePos, step, previewLoop.load(), outputs, numOutputs, numSamples,
                            false))
            previewPlaying = false;

        // Divided by the last index, so the final sample reads as 1: position 24000 of 48001
        // samples gives 0.5.
        previewFraction = (float) (devicePos / (double) std::max (length - 1, 1));
    }
}
} // namespace brovik

#pragma once
// LISTEN through the computer's default output device while the host delivers no audio.
// Created, registered and deleted by the processor on the message thread; the callbacks run
// on the device's audio thread and only try-enter previewLock.

#include "plugin/Processor.h"

namespace brovik
{
class BrovikPaxProcessor::DirectOut : public juce::AudioIODeviceCallback
{
public:
    explicit DirectOut (BrovikPaxProcessor& p) : processor (p) {}
    ~DirectOut() override = default;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    // A device that stops while still registered (unplugged, taken by another program) ends
    // LISTEN, so the watchdog closes the path instead of leaving LISTEN lit in silence.
    void audioDeviceStopped() override;

    // Called before the processor unregisters this callback itself: that stop is not an end of LISTEN.
    void detach() noexcept { detached = true; }

    BrovikPaxProcessor& processor;
    double deviceRate = 48000.0;
    double devicePos = 0.0;

private:
    std::atomic<bool> detached{ false };
};
} // namespace brovik

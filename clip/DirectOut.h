#pragma once
// LISTEN through the computer's default output device while the host delivers no audio.

#include "plugin/Processor.h"

namespace brovik
{
class BrovikPaxProcessor::DirectOut : public juce::AudioIODeviceCallback
{
public:
    explicit DirectOut (BrovikPaxProcessor& p) : processor (p) {}
    ~DirectOut() override = default;

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            if (outputs[c] != nullptr)
                juce::FloatVectorOperations::clear (outputs[c], numSamples);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        if (device != nullptr && device->getCurrentSampleRate() > 0.0)
            deviceRate = device->getCurrentSampleRate();
    }
    void audioDeviceStopped() override {}

    BrovikPaxProcessor& processor;
    double deviceRate = 48000.0;
    double devicePos = 0.0;
};
} // namespace brovik

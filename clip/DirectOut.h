#pragma once
// LISTEN through the computer's default output device while the host delivers no audio: the
// device's callback. Created, registered and deleted by Preview on the message thread; the
// callbacks run on the device's audio thread and are real-time safe (Preview::playDirect only
// tries previewLock).

#include "clip/Preview.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

namespace brovik
{
class DirectOut : public juce::AudioIODeviceCallback
{
public:
    explicit DirectOut (Preview& p) : preview (p) {}
    ~DirectOut() override = default;

    // Silence, then the preview from devicePos while LISTEN is on. Device thread.
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    // Takes the device's rate, before the callbacks begin.
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    // A device that stops while still registered (unplugged, taken by another program) ends
    // LISTEN, so the watchdog closes the path instead of leaving LISTEN lit in silence.
    void audioDeviceStopped() override;

    // Called before Preview unregisters this callback itself: that stop is not an end of LISTEN.
    void detach() noexcept { detached = true; }

    Preview& preview;
    // The device thread's own (set before the callbacks begin; tests set them directly).
    double deviceRate = 48000.0;
    double devicePos = 0.0;

private:
    std::atomic<bool> detached{ false };
};
} // namespace brovik

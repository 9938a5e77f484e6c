#pragma once
// LISTEN: the processed region of the latest render, played through the host's output while the
// host calls the plug-in, or through the computer's default output device (DirectOut) while it
// does not. LOOP starts it again at the region's end.
//
// Threads and real-time safety:
//   toggleListen, toggleLoop, setPlaying,    any thread; real-time safe (atomics only)
//   setLooping, requestRestart, isPlaying,
//   isLooping, fraction, isDirect
//   setRegion                                 any thread but an audio one (the render worker);
//                                             allocates, spins on previewLock for the swap only
//   addToHostBlock                            the host's audio thread; real-time safe: only tries
//                                             previewLock and skips the block when it is held
//   playDirect                                the output device's thread (DirectOut); real-time
//                                             safe in the same way
//   startDirectPreview, stopDirectPreview,    message thread; open and close the device
//   hasDirectDevice
//   hold, hostPosition, length, sampleRate    any thread but an audio one; take previewLock
//                                             (hold keeps it, so both audio routes skip)
// previewBuffer, previewLength, previewPos and previewRate are touched only under previewLock.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace brovik
{
class DirectOut;

class Preview
{
public:
    Preview();
    // Ends the direct route first: the device thread may be inside the callback.
    ~Preview();

    // The LISTEN key: stops a playing preview; starts a stopped one from the region's start.
    void toggleListen() noexcept;
    // The LOOP key.
    void toggleLoop() noexcept { previewLoop = !previewLoop.load(); }
    void setPlaying (bool on) noexcept { previewPlaying = on; }
    void setLooping (bool on) noexcept { previewLoop = on; }
    // The next route to play starts from the region's first sample.
    void requestRestart() noexcept { previewRestart = true; }

    bool isPlaying() const noexcept { return previewPlaying.load(); }
    bool isLooping() const noexcept { return previewLoop.load(); }
    // Played part of the region, 0 to 1, for the playhead.
    float fraction() const noexcept { return previewFraction.load(); }
    // LISTEN plays through the computer's own output; the host route is suspended meanwhile.
    bool isDirect() const noexcept { return directActive.load(); }

    // Replaces what LISTEN plays with a copy of `region` (stereo) at `sampleRate`; a playing
    // preview goes on at its position, limited to the new length. The copy is made before the
    // lock and the old buffer freed after it, so an audio route only ever misses the swap.
    void setRegion (const juce::AudioBuffer<float>& region, double sampleRate);

    // Host route: adds the preview to the block the engine produced, converted from the region's
    // rate to hostRate (sample for sample when they are equal). Does nothing while LISTEN is off,
    // while the direct route plays or while previewLock is held.
    void addToHostBlock (juce::AudioBuffer<float>& buffer, double hostRate) noexcept;

    // Direct route: fills numSamples of every output from devicePos (fractional, in region
    // samples), converted to deviceRate; outputs stay untouched while previewLock is held.
    // Ends LISTEN at the region's end without LOOP.
    void playDirect (float* const* outputs, int numOutputs, int numSamples, double& devicePos,
                     double deviceRate) noexcept;

    // Moves LISTEN to the computer's default output device. False, with LISTEN switched off,
    // when no output device opens.
    bool startDirectPreview();
    // Ends LISTEN through the computer's own output device, closing the device.
    void stopDirectPreview();
    bool hasDirectDevice() const noexcept { return directDevice != nullptr || directOut != nullptr; }

    // Holds previewLock: both audio routes skip their buffer meanwhile, as they do while a new
    // region is swapped in. Not on an audio thread.
    [[nodiscard]] juce::SpinLock::ScopedLockType hold() { return juce::SpinLock::ScopedLockType (previewLock); }
    // The host route's read position and the region's length and rate (under previewLock).
    int hostPosition() const;
    int length() const;
    double sampleRate() const;

    // Read and set from the inside, for tests (the restart request, the playhead, the route).
    struct Inspector;

private:
    friend struct Inspector;

    mutable juce::SpinLock previewLock;
    juce::AudioBuffer<float> previewBuffer{ 2, 0 };
    int previewLength = 0;
    int previewPos = 0;
    double previewSubPos = 0.0; // fraction of a sample beyond previewPos when the rates differ
    double previewRate = 48000.0;
    std::atomic<bool> previewPlaying{ false };
    std::atomic<bool> previewLoop{ true };
    std::atomic<bool> previewRestart{ false };
    std::atomic<float> previewFraction{ 0.0f };
    std::unique_ptr<juce::AudioDeviceManager> directDevice;
    std::unique_ptr<DirectOut> directOut;
    std::atomic<bool> directActive{ false };

    JUCE_DECLARE_NON_COPYABLE (Preview)
};
} // namespace brovik

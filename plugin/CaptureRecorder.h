#pragma once
// The CAPTURE recorder: while armed and the host plays, records the dry input, the block's note
// events and the host position into one of two slots, and holds a finished capture for the
// render worker. The two slots let a new capture start while the worker still copies the last.
//
// Threads and real-time safety:
//   pressKey                      message thread; real-time safe (atomics only)
//   state, capturedSeconds,       any thread; real-time safe
//   hasFinished
//   prepare                       the host's prepare call, never during step; allocates
//   step                          audio thread only; real-time safe: no allocation, no lock, no
//                                 wait and no notification (the worker's timed wait finds a
//                                 finished capture through hasFinished)
//   takeFinished                  worker thread only; allocates (copies the slot)
// A slot changes hands only by compare-and-swap of its state, so the audio thread and the worker
// never use one at the same time, and no lock is shared with the audio thread.

#include "pax/Engine.h"
#include "plugin/CaptureRecords.h"
#include "plugin/HostPosition.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

namespace brovik
{
class CaptureRecorder
{
public:
    enum class State : int32_t
    {
        idle,
        armed,
        capturing
    };

    // Note events kept per capture; later ones are dropped.
    static constexpr int kMidiCapacity = 4096;
    // Audio kept per capture.
    static constexpr double kMaxSeconds = 30.0;
    // The highest rate the engine works at; the slots are never sized for more.
    static constexpr double kMaxRate = 768000.0;

    // A finished capture as the worker takes it.
    struct Take
    {
        juce::AudioBuffer<float> audio; // 2 channels, info.numSamples long
        std::vector<CapMidi> notes;     // info.midiCount of them, ascending offsets
        CaptureInfo info;
    };

    // Sizes the event lists (message thread); the audio buffers wait for prepare.
    CaptureRecorder();

    // The CAPTURE key: idle → armed (a stop request left over is cleared), armed → idle,
    // capturing → the capture ends with the next block. Message thread; real-time safe.
    void pressKey() noexcept;

    // Any thread; real-time safe.
    State state() const noexcept { return (State) captureState.load(); }
    // Length of the running capture, for the display. Any thread; real-time safe.
    double capturedSeconds() const noexcept { return capturedSecondsValue.load(); }
    // A finished capture waits for takeFinished. Any thread; real-time safe.
    bool hasFinished() const noexcept { return readySlot.load() >= 0; }

    // Sizes both slots for kMaxSeconds at the rate (at most kMaxRate); a slot the worker holds
    // keeps its size, and one that cannot be allocated keeps its old size. A running capture is
    // dropped and the recorder armed again. The host's prepare call; allocates.
    void prepare (double sampleRate);

    // The capture step of one block: starts an armed capture when the host plays, records the
    // block (input already sanitised, before the engine), and finishes the capture when the host
    // stops or jumps, the key asks for it or the slot is full. Audio thread; real-time safe.
    void step (const HostPosition& pos, const juce::AudioBuffer<float>& input, const pax::MidiEvent* events,
               int eventCount) noexcept;

    // The finished capture, if one waits; its slot is free again afterwards. Worker thread;
    // allocates (throws std::bad_alloc without the memory, and the slot is free again).
    std::optional<Take> takeFinished();

    // Read-only view of the slots (and a way to occupy them), for the recorder's own tests.
    struct Inspector;

private:
    friend struct Inspector;

    // Who owns a slot: the audio thread while writing, the worker while copying; a ready slot
    // waits for the worker. Changed only by compare-and-swap, so neither side can take a slot
    // the other holds.
    enum SlotState : int32_t
    {
        slotFree,
        slotWriting,
        slotReady,
        slotCopying
    };

    // Ends the running capture: hands it over or discards it (audio thread).
    void finishCapture() noexcept;

    std::array<juce::AudioBuffer<float>, 2> captureBuffers;
    std::array<std::vector<CapMidi>, 2> captureMidi;
    std::array<CaptureInfo, 2> captureInfo;
    std::array<std::atomic<int32_t>, 2> slotState{};
    // Audio thread only (and prepare, which never runs during step).
    double currentSampleRate = 48000.0;
    int32_t writeSlot = 0;
    int32_t capturedSamples = 0;
    int32_t capturedMidiCount = 0;
    float capturePeak = 0.0f;
    double expectedPpq = 0.0;
    // Shared.
    std::atomic<int32_t> readySlot{ -1 };
    std::atomic<int32_t> captureState{ (int32_t) State::idle };
    std::atomic<bool> stopRequested{ false };
    std::atomic<double> capturedSecondsValue{ 0.0 };
};
} // namespace brovik

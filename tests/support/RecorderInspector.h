#pragma once
// The capture recorder seen from the inside, for tests: its slots, the capture it finished last,
// and a way to put it into a state (as a racing key press or a running capture would) without
// driving a whole take through processBlock.

#include "plugin/CaptureRecorder.h"

struct brovik::CaptureRecorder::Inspector
{
    using Recorder = brovik::CaptureRecorder;
    enum Slot : int32_t
    {
        free = slotFree,
        writing = slotWriting,
        ready = slotReady,
        copying = slotCopying
    };

    // The slot of the capture the audio thread finished last (it stays put until the next one).
    static size_t lastSlot (const Recorder& r) { return (size_t) (r.writeSlot ^ (r.state() == State::idle ? 1 : 0)); }
    static const CaptureInfo& lastInfo (const Recorder& r) { return r.captureInfo[lastSlot (r)]; }
    static const std::vector<CapMidi>& lastNotes (const Recorder& r) { return r.captureMidi[lastSlot (r)]; }
    static const juce::AudioBuffer<float>& lastAudio (const Recorder& r) { return r.captureBuffers[lastSlot (r)]; }

    static juce::AudioBuffer<float>& buffer (Recorder& r, size_t slot) { return r.captureBuffers[slot]; }
    static int32_t slot (const Recorder& r, size_t s) { return r.slotState[s].load(); }
    static void setSlot (Recorder& r, size_t s, Slot state) { r.slotState[s] = state; }
    static bool slotsFree (const Recorder& r) { return slot (r, 0) == free && slot (r, 1) == free; }
    static int32_t capturedSamples (const Recorder& r) { return r.capturedSamples; }
    static bool stopRequested (const Recorder& r) { return r.stopRequested.load(); }

    static void setState (Recorder& r, State s) { r.captureState = (int32_t) s; }
    static void setCapturedSeconds (Recorder& r, double seconds) { r.capturedSecondsValue = seconds; }
};

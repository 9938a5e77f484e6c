#pragma once
// The plug-in processor: owns the parameters, the presets and the live engine, and the parts
// with threads of their own: the CAPTURE recorder, the render worker (the clip and its published
// render) and the LISTEN preview. Each part's header states which thread may call what.
//
// Threads: the host's audio thread runs processBlock (no allocation, no blocking lock, no
// notification; parameterChanged may come on it during automation and only flags a render);
// the message thread constructs, destroys and drives the editor; the worker thread renders
// the clip; the direct-device thread plays LISTEN while the host is stopped.

#include <juce_audio_processors/juce_audio_processors.h>

#include "clip/Preview.h"
#include "pax/Engine.h"
#include "plugin/CaptureRecorder.h"
#include "plugin/ClipView.h"
#include "plugin/EngineSettings.h"
#include "plugin/HostPosition.h"
#include "plugin/InputChannelWatch.h"
#include "plugin/Parameters.h"
#include "plugin/RenderWorker.h"
#include "plugin/TransportWatch.h"
#include "presets/PaxPresets.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace brovik
{
class BrovikPaxProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    // The records of a capture, by the names the rest of the plug-in knows them under.
    using CapMidi = brovik::CapMidi;
    using CaptureInfo = brovik::CaptureInfo;

    static constexpr int kMaxMidiEvents = 512;

    BrovikPaxProcessor();
    ~BrovikPaxProcessor() override;

    const juce::String getName() const override { return "Brovik Pax"; }
    void prepareToPlay (double sampleRate, int maxBlock) override;
    void releaseResources() override {}
    // The live engine forgets its history at the start of the next block (any thread).
    void reset() override { engineResetPending = true; }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.1; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // The one program is the current settings: named after the current preset (hosts list it).
    const juce::String getProgramName (int) override { return presets.currentName(); }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& dest) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    void parameterChanged (const juce::String& id, float value) override;

    // Writes the selected region of the current render as a Broadcast Wave file; empty on failure.
    juce::File exportClip();

    // Parameters and presets.
    juce::AudioProcessorValueTreeState apvts;
    // The engine's settings from apvts, for the live path and the render worker.
    pids::EngineSettings settings;
    PaxPresets presets;

    // LISTEN: the preview buffer, the host route and the direct device.
    Preview preview;

    // Live path.
    pax::Engine engine;
    std::array<pax::MidiEvent, kMaxMidiEvents> midiEvents{};
    std::atomic<bool> pitchValid{ false };
    std::atomic<float> detectedNote{ 0.0f };
    std::atomic<float> targetNote{ 0.0f };
    std::atomic<int> heldMidiNote{ -1 };
    std::atomic<bool> hostPlaying{ false };
    std::atomic<int> blockCounter{ 0 };
    double currentSampleRate = 48000.0;
    int reportedLatency = -1;
    // The reported latency in seconds at the prepared rate, for the editor's readout (the engine's
    // own figure changes under it while a host prepares on another thread).
    std::atomic<double> reportedLatencySeconds{ 0.0 };

    // CAPTURE: the key, the slots and the hand-over to the worker.
    CaptureRecorder recorder;

    // The current clip, its renders and the thread that makes them.
    RenderWorker worker;

    // Where exportClip writes; empty means "Brovik Pax/Renders" in the user's music folder.
    juce::File renderFolder;

private:
    // When the host starts playing or jumps, the live engine starts afresh (audio thread).
    TransportWatch transport;
    std::atomic<bool> engineResetPending{ false };
    // A silent input channel beside a sounding one is a mono source: taken as a copy (audio thread).
    InputChannelWatch inputChannels;
    void processEngine (juce::AudioBuffer<float>& buffer, int eventCount);
    // The saved window of the clip, or null without a clip; throws std::bad_alloc.
    std::unique_ptr<juce::XmlElement> createCaptureElement();
    // Replaces the clip with a saved window once its values are checked.
    void restoreCapture (const juce::XmlElement& capture);
    // The parameter tree a restored document sets: its parameters only, the current value for
    // every one it lacks.
    juce::ValueTree restoredParameters (const juce::XmlElement& root);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrovikPaxProcessor)
};
} // namespace brovik

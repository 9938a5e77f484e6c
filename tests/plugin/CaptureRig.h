#pragma once
// A processor driven like a host would: a scripted play head, blocks of a generated voice,
// note events, the CAPTURE key, and waits for the worker with a generous failure timeout.

#include "Eventually.h"
#include "RecorderInspector.h"

#include "plugin/Processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace paxtest
{
// Reports whatever the test sets; moves on by one block after each processBlock.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    bool playing = true;
    std::optional<double> ppq = 0.0;
    std::optional<int64_t> timeInSamples = 0;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature{ numerator, denominator });
        if (ppq)
            info.setPpqPosition (*ppq);
        if (timeInSamples)
            info.setTimeInSamples (*timeInSamples);
        return info;
    }

    void advance (int samples, double rate)
    {
        if (!playing)
            return;
        if (ppq)
            *ppq += samples / rate * bpm / 60.0;
        if (timeInSamples) // a position at the end of the range stays there
            *timeInSamples = *timeInSamples <= std::numeric_limits<int64_t>::max() - samples
                                 ? *timeInSamples + samples
                                 : std::numeric_limits<int64_t>::max();
    }
};

// A 220 Hz tone at half scale, sample i at 48 kHz.
inline float voice (int64_t i)
{
    return 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / 48000.0);
}

inline float silence (int64_t) { return 0.0f; }

struct CaptureRig
{
    using Processor = brovik::BrovikPaxProcessor;
    using Capture = brovik::CaptureRecorder::State;
    using Recorder = brovik::CaptureRecorder::Inspector;

    explicit CaptureRig (bool prepare = true, int blockSize = 480, double sampleRate = 48000.0)
        : processor (std::make_unique<Processor>()), rate (sampleRate), block (2, blockSize)
    {
        processor->setPlayHead (&head);
        if (prepare)
            processor->prepareToPlay (rate, blockSize);
    }

    ~CaptureRig()
    {
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
    }

    // The editor's CAPTURE key.
    void pressCapture() { processor->recorder.pressKey(); }
    Capture captureState() const { return processor->recorder.state(); }

    // One block of signal (both channels; the right one may differ), then the play head moves on.
    void processBlock (const std::function<float (int64_t)>& signal = voice,
                       const std::function<float (int64_t)>& right = {})
    {
        const int n = block.getNumSamples();
        for (int i = 0; i < n; ++i)
        {
            block.setSample (0, i, signal (sent + i));
            block.setSample (1, i, right ? right (sent + i) : signal (sent + i));
        }
        processor->processBlock (block, midi);
        midi.clear();
        head.advance (n, rate);
        sent += n;
    }

    void play (double seconds, const std::function<float (int64_t)>& signal = voice)
    {
        const int blocks = (int) std::lround (seconds * rate / block.getNumSamples());
        for (int b = 0; b < blocks; ++b)
            processBlock (signal);
    }

    void stopHost()
    {
        head.playing = false;
        processBlock (silence);
    }

    // The capture the audio thread finished last (it stays put until the next capture).
    const Processor::CaptureInfo& lastCapture() const { return Recorder::lastInfo (processor->recorder); }

    testing::AssertionResult waitForView (int32_t generation)
    {
        return eventually (
            [&] { return processor->worker.generation() >= generation && !processor->worker.isRendering(); });
    }

    // Makes n samples of signal the current clip, as a finished capture would, and asks for a render.
    void loadClip (int64_t n, Processor::CaptureInfo info, int64_t a, int64_t b,
                   const std::function<float (int64_t)>& signal = voice)
    {
        juce::AudioBuffer<float> audio (2, (int) n);
        for (int i = 0; i < (int) n; ++i)
        {
            audio.setSample (0, i, signal (i));
            audio.setSample (1, i, 0.5f * signal (i));
        }
        info.numSamples = (int32_t) n;
        processor->worker.setClip (std::move (audio), processor->worker.clip().midi, info, a, b);
    }

    void setParameter (const juce::String& id, float value)
    {
        auto* param = processor->apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    }

    std::shared_ptr<const brovik::ClipView> view() const { return processor->worker.latestView(); }

    std::unique_ptr<Processor> processor;
    ScriptedPlayHead head;
    double rate;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int64_t sent = 0;
};
} // namespace paxtest

#include "ProcessorHarness.h"

#include "plugin/Processor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace paxfuzz
{
namespace
{
    using Processor = brovik::BrovikPaxProcessor;

    juce::ScopedJuceInitialiser_GUI* juceInit = nullptr;
    Processor* processor = nullptr;
    // While fuzzing, renders run behind the inputs as they would behind a host's restores;
    // replaying single files waits for each render, so that a fault in the worker is charged
    // to the input that caused it.
    bool waitForRenders = false;

    [[noreturn]] void fail (const char* what)
    {
        std::fprintf (stderr, "state fuzz: %s\n", what);
        std::abort();
    }

    void waitForWorker()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        int quiet = 0;
        while (quiet < 3)
        {
            quiet = processor->renderDirty.load() || processor->rendering.load() ? 0 : quiet + 1;
            if (std::chrono::steady_clock::now() > limit)
                fail ("the worker did not finish a render within 20 seconds");
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    juce::String describe (const juce::MemoryBlock& block)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine()) : "(no XML)";
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void checkParameters()
    {
        for (const auto& id : pids::allIds())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor->apvts.getParameter (id));
            const float v = processor->apvts.getRawParameterValue (id)->load();
            if (parameter == nullptr || !std::isfinite (v))
                fail ("a parameter is not finite");
            const auto& range = parameter->getNormalisableRange();
            if (v < range.start || v > range.end)
                fail ("a parameter is outside its range");
        }
    }

    void checkClip()
    {
        const juce::ScopedLock lock (processor->clipLock);
        const auto& audio = processor->clipAudio;
        const int64_t n = audio.getNumSamples();
        const auto& info = processor->clipInfo;
        if (n > 0)
        {
            if (audio.getNumChannels() != 2)
                fail ("the clip is not stereo");
            if (info.numSamples != n || info.midiCount != (int32_t) processor->clipMidi.size())
                fail ("the clip's counts disagree with its contents");
            if (!(info.sampleRate >= 8000.0 && info.sampleRate <= 768000.0) || !(info.bpm > 0.0)
                || !std::isfinite (info.bpm) || !std::isfinite (info.ppq))
                fail ("the clip's host context is out of range");
            if (n > (int64_t) (20.0 * info.sampleRate))
                fail ("the clip is longer than a saved window");
            for (int c = 0; c < 2; ++c)
                for (int64_t i = 0; i < n; ++i)
                    if (!(std::abs (audio.getSample (c, (int) i)) <= 1.0f))
                        fail ("a clip sample is outside -1 ... 1");
            const int64_t a = processor->selA.load();
            const int64_t b = processor->selB.load();
            if (a < 0 || a > b || b > n)
                fail ("the selection is not inside the clip");
        }
        int32_t last = 0;
        for (const auto& e : processor->clipMidi)
        {
            if (e.offset < last || e.offset >= n || e.note < 0 || e.note > 127)
                fail ("a clip note event is out of order or out of range");
            last = e.offset;
        }
    }

    void processOneBlock()
    {
        constexpr int n = 512;
        juce::AudioBuffer<float> buffer (2, n);
        for (int i = 0; i < n; ++i)
        {
            const float x = 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 220.0 * i / 48000.0);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 400);
        // LISTEN on: the host route mixes the rendered region into the block.
        processor->previewPlaying = true;
        processor->processBlock (buffer, midi);
        processor->previewPlaying = false;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                if (!std::isfinite (buffer.getSample (c, i)))
                    fail ("processBlock wrote a sample that is not finite");
    }
} // namespace

void startProcessor (int* argc, char*** argv)
{
    if (processor != nullptr)
        return;
    waitForRenders = std::getenv ("PAX_FUZZ_WAIT_RENDERS") != nullptr;
    for (int i = 1; argc != nullptr && i < *argc; ++i)
        if ((*argv)[i][0] != '-' && juce::File::getCurrentWorkingDirectory().getChildFile ((*argv)[i]).existsAsFile())
            waitForRenders = true;

    juceInit = new juce::ScopedJuceInitialiser_GUI();
    processor = new Processor();
    processor->prepareToPlay (48000.0, 512);
    // Torn down before JUCE's own statics go, with the worker joined.
    std::atexit (
        []
        {
            delete processor;
            processor = nullptr;
            delete juceInit;
            juceInit = nullptr;
        });
}

void restoreAndCheck (const uint8_t* data, size_t size)
{
    processor->setStateInformation (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));
    if (waitForRenders)
        waitForWorker();
    checkParameters();
    checkClip();

    // Whatever was restored saves to a blob that restores to itself.
    const auto first = save();
    if (first.getSize() == 0)
        fail ("getStateInformation wrote nothing");
    processor->setStateInformation (first.getData(), (int) first.getSize());
    const auto second = save();
    if (first != second)
    {
        std::fprintf (stderr, "first:  %s\nsecond: %s\n", describe (first).toRawUTF8(),
                      describe (second).toRawUTF8());
        fail ("a saved state does not restore to itself");
    }
    if (waitForRenders)
        waitForWorker();

    processOneBlock();
}
} // namespace paxfuzz

/*
 * Keeps one processor alive for the whole process and passes each input through it: restore, check
 * parameters and clip, save and restore twice, compare, then process a block. The processor is
 * reached through a file-level pointer that is used without a null test, so startProcessor has to
 * run before restoreAndCheck. It is not rebuilt between inputs, so a case begins with whatever the
 * one before left in it. A check that does not hold ends in fail, which aborts the process.
 */
#include "ProcessorHarness.h"

#include "plugin/Processor.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

// The sanitizer runtime looks this function up by its plain C name, hence extern "C". Halting on
// the first report makes undefined behaviour end the run as a failed check does.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace paxfuzz
{
namespace
{
    using Processor = brovik::BrovikPaxProcessor;

    // Raw pointers, so that no static destructor touches them: the exit handler in startProcessor
    // frees both, the processor before the JUCE initialiser it was built under.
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

    // Asks for three idle readings in a row, 5 ms apart, before it takes the worker as finished. A
    // busy reading starts the count again: idle, idle, busy gives 1, 2, 0. The steady clock keeps
    // the deadline independent of changes to the system time.
    void waitForWorker()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        int quiet = 0;
        while (quiet < 3)
        {
            quiet = processor->worker.renderPending() || processor->worker.isRendering() ? 0 : quiet + 1;
            if (std::chrono::steady_clock::now() > limit)
                fail ("the worker did not finish a render within 20 seconds");
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // Used for the failure message, so a blob that does not parse gives a placeholder instead of
    // another failure.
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

    // Everything the saved state restores, as plain values.
    struct Snapshot
    {
        std::vector<float> values;
        juce::String preset;
        bool modified = false;
        std::vector<float> audio;
        // Three numbers per event, offset, note and state, so that a difference in one of them
        // shows in the comparison.
        std::vector<int32_t> notes;
        std::vector<double> context;

        // Compares exactly, without a tolerance, because a restored state must match to the last
        // bit of rounding. A NaN differs from itself, so one in any of the number lists counts as
        // a change.
        bool operator!= (const Snapshot& o) const
        {
            return values != o.values || preset != o.preset || modified != o.modified || audio != o.audio
                   || notes != o.notes || context != o.context;
        }
    };

    Snapshot snapshot()
    {
        Snapshot s;
        // The order of allIds fixes which index belongs to which parameter, so two snapshots
        // compare like with like.
        for (const auto& id : pids::allIds())
            s.values.push_back (processor->apvts.getRawParameterValue (id)->load());
        s.preset = processor->presets.currentName();
        s.modified = processor->presets.isModified();
        const auto clip = processor->worker.clip();
        const auto& audio = clip.audio;
        // Channels follow one another: two channels of three samples become L0 L1 L2 R0 R1 R2.
        for (int c = 0; c < audio.getNumChannels(); ++c)
            s.audio.insert (s.audio.end(), audio.getReadPointer (c), audio.getReadPointer (c) + audio.getNumSamples());
        for (const auto& e : clip.midi)
            s.notes.insert (s.notes.end(), { e.offset, e.note, e.on ? 1 : 0 });
        const auto& i = clip.info;
        s.context = { i.sampleRate,
                      i.bpm,
                      i.ppq,
                      i.hasPpq ? 1.0 : 0.0,
                      (double) i.timeSigNumerator,
                      (double) i.timeSigDenominator,
                      (double) i.timeInSamples,
                      (double) i.numSamples,
                      (double) i.midiCount,
                      (double) processor->worker.selection().first,
                      (double) processor->worker.selection().second };
        return s;
    }

    void checkParameters()
    {
        for (const auto& id : pids::allIds())
        {
            auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor->apvts.getParameter (id));
            const float v = processor->apvts.getRawParameterValue (id)->load();
            // The finite test has to stand beside the range test: NaN compares false with both
            // bounds and would pass as in range.
            if (parameter == nullptr || !std::isfinite (v))
                fail ("a parameter is not finite");
            const auto& range = parameter->getNormalisableRange();
            if (v < range.start || v > range.end)
                fail ("a parameter is outside its range");
        }
    }

    // An empty clip skips the checks on context, samples and selection, but its notes are still
    // looked at. With n at 0 no offset can be below n, so an empty clip must hold no events.
    void checkClip()
    {
        const auto clip = processor->worker.clip();
        const auto& audio = clip.audio;
        const int64_t n = audio.getNumSamples();
        const auto& info = clip.info;
        if (n > 0)
        {
            if (audio.getNumChannels() != 2)
                fail ("the clip is not stereo");
            if (info.numSamples != n || info.midiCount != (int32_t) clip.midi.size())
                fail ("the clip's counts disagree with its contents");
            // Written as negated conditions so that NaN fails too: NaN >= 8000 is false, and the
            // negation makes it a failure.
            if (!(info.sampleRate >= 8000.0 && info.sampleRate <= 768000.0) || !(info.bpm > 0.0)
                || !std::isfinite (info.bpm) || !std::isfinite (info.ppq))
                fail ("the clip's host context is out of range");
            // The limit is 20 seconds at the clip's own rate, for example 960000 samples at 48000
            // Hz.
            if (n > (int64_t) (20.0 * info.sampleRate))
                fail ("the clip is longer than a saved window");
            // 16-bit values over 32767: a blob may hold -32768, which reads as a little under -1.
            for (int c = 0; c < 2; ++c)
                for (int64_t i = 0; i < n; ++i)
                    if (!(std::abs (audio.getSample (c, (int) i)) <= 32768.0f / 32767.0f))
                        fail ("a clip sample is outside the 16-bit range");
            const int64_t a = processor->worker.selection().first;
            const int64_t b = processor->worker.selection().second;
            // An empty selection (a equal to b) is allowed, and b may equal the clip length.
            if (a < 0 || a > b || b > n)
                fail ("the selection is not inside the clip");
        }
        // Starting at 0 lets the one comparison with last reject a negative first offset as well
        // as a step backwards. Equal offsets pass, so several notes may share a sample.
        int32_t last = 0;
        for (const auto& e : clip.midi)
        {
            if (e.offset < last || e.offset >= n || e.note < 0 || e.note > 127)
                fail ("a clip note event is out of order or out of range");
            last = e.offset;
        }
    }

    // The 256 samples stay below the 512 announced in prepareToPlay. The sine is written to both
    // channels and the same buffer is read back as output. The preview is switched off again so
    // that the next input does not begin with it playing.
    void processOneBlock()
    {
        constexpr int n = 256;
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
        processor->preview.setPlaying (true);
        processor->processBlock (buffer, midi);
        processor->preview.setPlaying (false);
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
    // Presence is what counts: the variable switches waiting on whatever its value.
    waitForRenders = std::getenv ("PAX_FUZZ_WAIT_RENDERS") != nullptr;
    // An argument that names an existing file means a replay. Options start with a dash, and a
    // corpus directory is not an existing file, so neither switches waiting on.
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
    // The host interface takes an int, so the size is capped first; a plain cast of a larger value
    // could turn negative.
    processor->setStateInformation (data, (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max()));
    if (waitForRenders)
        waitForWorker();
    checkParameters();
    checkClip();

    // Whatever was restored saves to a blob that restores to the same plug-in state. The first
    // round may still shrink the clip to its saved window; from then on nothing changes.
    const auto first = save();
    if (first.getSize() == 0)
        fail ("getStateInformation wrote nothing");
    processor->setStateInformation (first.getData(), (int) first.getSize());
    // Taken after the first saved blob has been restored, so a clip shortened by that first round
    // is already short in both snapshots.
    const auto before = snapshot();
    const auto second = save();
    processor->setStateInformation (second.getData(), (int) second.getSize());
    if (snapshot() != before)
    {
        // The second text comes from a fresh save of the state as it now stands, which lets the
        // two lines be compared attribute by attribute.
        std::fprintf (stderr, "saved:    %s\nrestored: %s\n", describe (second).toRawUTF8(),
                      describe (save()).toRawUTF8());
        fail ("a saved state does not restore to the same state");
    }
    // The two restores above may have started renders of their own, so the wait is repeated before
    // the block is processed.
    if (waitForRenders)
        waitForWorker();

    processOneBlock();
}
} // namespace paxfuzz

/*
 * Drives the processor the way a host does: set a bus layout where needed, prepare, set
 * parameters, send blocks, then inspect samples, latency, MIDI state and allocations. run() cuts a
 * signal into blocks and joins the results, so output index i lines up with input index i and a
 * delay shows as a shift; at 48 kHz that shift is 3109 samples. The sanitising functions and the
 * host position reader are also tested on their own, without a processor.
 */
#include "plugin/HostPosition.h"
#include "plugin/Processor.h"
#include "plugin/Sanitise.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using brovik::BrovikPaxProcessor;

// Takes the value in the parameter's own units and converts it to the 0..1 that
// setValueNotifyingHost expects.
void setParam (BrovikPaxProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Counts latency reports from the processor.
struct LatencyWatcher : juce::AudioProcessorListener
{
    int reports = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (d.latencyChanged)
            ++reports;
    }
};

// A play head that reports whatever the test puts in it.
struct FixedPlayHead : juce::AudioPlayHead
{
    // Empty until a test fills it, which stands for a host that gives no position.
    juce::Optional<PositionInfo> info;
    juce::Optional<PositionInfo> getPosition() const override { return info; }
};

// Runs a signal through the processor in blocks of the given size and returns channel 0 and 1.
std::vector<std::vector<float>> run (BrovikPaxProcessor& p, const std::vector<float>& input, int block, int channels = 2)
{
    std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> (input.size()));
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (size_t pos = 0; pos < input.size(); pos += (size_t) block)
    {
        // The last block may be short: 20000 samples in blocks of 512 end with one of 32.
        const int n = (int) std::min<size_t> ((size_t) block, input.size() - pos);
        // The final true keeps the memory when the block shrinks; the old samples need no keeping,
        // as the loops below overwrite them.
        buffer.setSize (channels, n, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, input[pos + (size_t) i]);
        p.processBlock (buffer, midi);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                out[(size_t) c][pos + (size_t) i] = buffer.getSample (c, i);
    }
    return out;
}

class Processor48k : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 512); }
    BrovikPaxProcessor processor;
};

TEST (ProcessorLatency, ReportedBeforePrepareAndOncePerRateChange)
{
    BrovikPaxProcessor p;
    EXPECT_EQ (p.getLatencySamples(), 3109);
    LatencyWatcher watcher;
    p.addListener (&watcher);
    p.prepareToPlay (44100.0, 512);
    // The latency is not a plain rescaling: 3109 * 44100 / 48000 would be about 2856.
    EXPECT_EQ (p.getLatencySamples(), 2869);
    EXPECT_EQ (watcher.reports, 1);
    p.prepareToPlay (44100.0, 256);
    EXPECT_EQ (watcher.reports, 1);
    // A rate of 0 falls back to 48000, so the latency returns to its value before the first
    // prepare.
    p.prepareToPlay (0.0, 512);
    EXPECT_EQ (p.getLatencySamples(), 3109);
    EXPECT_DOUBLE_EQ (p.currentSampleRate, 48000.0);
    // The watcher is destroyed before p, so it must be unregistered first.
    p.removeListener (&watcher);
}

TEST (ProcessorBuses, AcceptsMonoAndStereoButNeverFewerOutputs)
{
    BrovikPaxProcessor p;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool ok;
    };
    // Input and output are each mono or stereo, with at least as many outputs as inputs; a
    // disabled input or a 5.1 output is refused.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },          { Set::mono(), Set::stereo(), true },
        { Set::stereo(), Set::stereo(), true },      { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },   { Set::stereo(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorIdentity, NameTailProgramsAndMidi)
{
    BrovikPaxProcessor p;
    EXPECT_EQ (p.getName(), juce::String ("Brovik Pax"));
    EXPECT_DOUBLE_EQ (p.getTailLengthSeconds(), 0.1);
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // One program (a second would make JUCE's VST3 wrapper add a parameter), named after the
    // current preset: hosts list it by that name.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), juce::String ("Init"));
    // Loading a preset also changes the parameters: this one sets pitch to 12, which the raw value
    // below gives in semitones, not in 0..1.
    p.presets.load (p.presets.indexOf ("Octave Up"));
    EXPECT_EQ (p.getProgramName (0), juce::String ("Octave Up"));
    p.setCurrentProgram (0); // selects the current settings: nothing changes
    EXPECT_EQ (p.getProgramName (0), juce::String ("Octave Up"));
    EXPECT_EQ (p.apvts.getRawParameterValue (pids::pitch)->load(), 12.0f);
    EXPECT_TRUE (p.hasEditor());
}

TEST_F (Processor48k, LiveOffIsTheInputDelayedByTheLatency)
{
    setParam (processor, pids::live, 0.0f);
    // Pitch is set to show that it has no effect while Live is off.
    setParam (processor, pids::pitch, 7.0f);
    // 10000 exceeds the latency, so an impulse can enter and leave within one block.
    for (int block : { 64, 512, 10000 })
    {
        processor.prepareToPlay (48000.0, block);
        std::vector<float> in (20000, 0.0f);
        // The impulses come out at 3209 and 12109, both inside the 20000 samples.
        in[100] = 0.5f;
        in[9000] = -0.25f;
        const auto out = run (processor, in, block);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_FLOAT_EQ (out[(size_t) c][100 + 3109], 0.5f) << "block " << block;
            EXPECT_FLOAT_EQ (out[(size_t) c][9000 + 3109], -0.25f) << "block " << block;
            double rest = 0.0;
            // Summing all other samples catches an echo, a leak or a click that the two exact
            // checks would miss.
            for (size_t i = 0; i < out[(size_t) c].size(); ++i)
                if (i != 100 + 3109 && i != 9000 + 3109)
                    rest += std::abs (out[(size_t) c][i]);
            EXPECT_LT (rest, 1e-6) << "block " << block;
        }
    }
}

TEST_F (Processor48k, MonoInputFeedsBothOutputChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 512);
    setParam (processor, pids::live, 0.0f);

    std::vector<float> in (8192, 0.0f);
    in[10] = 0.5f;
    // The buffer has two channels although the input is mono, because it also carries the stereo
    // output.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> left, right;
    for (size_t pos = 0; pos < in.size(); pos += 512)
    {
        buffer.clear();
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, in[pos + (size_t) i]);
        buffer.setSample (1, 0, 0.9f); // whatever a host leaves in the unused channel is cleared
        processor.processBlock (buffer, midi);
        for (int i = 0; i < 512; ++i)
        {
            left.push_back (buffer.getSample (0, i));
            right.push_back (buffer.getSample (1, i));
        }
    }
    EXPECT_FLOAT_EQ (left[10 + 3109], 0.5f);
    EXPECT_FLOAT_EQ (right[10 + 3109], 0.5f);
    // The 0.9 put at sample 0 of the right channel would appear here, one latency later, if it
    // were not cleared.
    EXPECT_FLOAT_EQ (right[3109], 0.0f);
}

TEST (ProcessorSanitise, InputIsZeroedWhenNotFiniteAndLimitedTo16)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Input and output differ in limiting: 100 becomes 16 on the way in but passes unchanged on
    // the way out. A value exactly at 16 is kept.
    const float in[] = { nan, inf, -inf, 100.0f, -100.0f, 0.25f, 16.0f };
    const float expectIn[] = { 0.0f, 0.0f, 0.0f, 16.0f, -16.0f, 0.25f, 16.0f };
    const float expectOut[] = { 0.0f, 0.0f, 0.0f, 100.0f, -100.0f, 0.25f, 16.0f };
    juce::AudioBuffer<float> a (1, 7), b (1, 7);
    for (int i = 0; i < 7; ++i)
    {
        a.setSample (0, i, in[i]);
        b.setSample (0, i, in[i]);
    }
    brovik::sanitiseInput (a);
    brovik::sanitiseOutput (b);
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (a.getSample (0, i), expectIn[i]) << i;
        EXPECT_EQ (b.getSample (0, i), expectOut[i]) << i;
    }
}

TEST_F (Processor48k, NonFiniteInputNeverReachesTheOutput)
{
    // 12000 samples exceed the latency, so the effect of bad input has time to reach the output
    // while the test still looks.
    std::vector<float> in (12000, 0.1f);
    for (size_t i = 0; i < in.size(); i += 7)
        in[i] = std::numeric_limits<float>::quiet_NaN();
    // The two patterns overlap: at index 14 the infinity replaces the NaN.
    for (size_t i = 3; i < in.size(); i += 11)
        in[i] = std::numeric_limits<float>::infinity();
    const auto out = run (processor, in, 256);
    for (const auto& ch : out)
        for (float v : ch)
            ASSERT_TRUE (std::isfinite (v));
}

TEST_F (Processor48k, MidiCollectionKeepsNotesAndTheLastOverflowingEvent)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    // Positions i * 511 / 599 rise from 0 to 511, which keeps the 600 events inside the block and
    // in order.
    for (int i = 0; i < 600; ++i)
        midi.addEvent (juce::MidiMessage::noteOn (1, i % 100, (juce::uint8) 100), i * 511 / 599);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.midiEvents[0].note, 0);
    // The store has 512 slots; events past that overwrite the last one, so slot 510 keeps event
    // 510 and slot 511 ends with event 599.
    EXPECT_EQ (processor.midiEvents[510].note, 510 % 100);
    EXPECT_EQ (processor.midiEvents[511].note, 599 % 100); // the 600th event, in buffer order

    struct Step
    {
        std::vector<std::array<juce::uint8, 3>> events;
        int held;
    };
    // Releasing 60 leaves 64 held. The note-off in the third step comes on another channel yet
    // still releases the note, so the channel is ignored. 0xbc masked with 0x7f is 60.
    const Step steps[] = {
        { { { 0x90, 60, 100 }, { 0x90, 64, 100 }, { 0x80, 60, 0 } }, 64 },
        { { { 0x90, 60, 100 }, { 0x80, 60, 0 } }, -1 },
        { { { 0x91, 62, 90 }, { 0x92, 62, 0 } }, -1 },     // velocity 0 is a note-off
        { { { 0x90, 0xbc, 90 } }, 60 },                    // data bytes are 7 bits
        { { { 0x90, 61, 90 }, { 0xb0, 61, 0 } }, 61 },     // controllers are ignored
    };
    for (const auto& step : steps)
    {
        juce::MidiBuffer m;
        int t = 0;
        for (const auto& e : step.events)
            m.addEvent (e.data(), 3, t++);
        // Cleared by hand so that a note held in the step before cannot decide this one.
        processor.heldMidiNote = -1;
        processor.processBlock (buffer, m);
        EXPECT_EQ (processor.heldMidiNote.load(), step.held);
    }
}

TEST_F (Processor48k, ProcessBlockAllocatesNothing)
{
    FixedPlayHead head;
    juce::AudioPlayHead::PositionInfo info;
    info.setBpm (128.0);
    info.setIsPlaying (true);
    info.setPpqPosition (4.0);
    info.setTimeInSamples (48000);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3, 4 });
    head.info = info;
    processor.setPlayHead (&head);

    juce::AudioBuffer<float> buffer (2, 4096);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    juce::Random random (7);
    // Sizes above the prepared 512 are included: blocks of 1000 and 4096 must also run without
    // allocating.
    const int sizes[] = { 1, 17, 64, 128, 256, 480, 512, 1000, 4096 };

    int64_t allocations = 0;
    for (int b = 0; b < 3000; ++b)
    {
        const int n = sizes[b % 9];
        buffer.setSize (2, n, false, false, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, random.nextFloat() * 0.5f - 0.25f);
        midi.clear();
        // Blocks divisible by 15 get both events for the same note; block 15 starts and ends note
        // 63 within 512 samples.
        if (b % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8) 90), 0);
        if (b % 5 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + b % 24), n - 1);
        if (b == 1500)
            setParam (processor, pids::mode, 3.0f); // the host's automation call is not processBlock
        // Opened after the buffer, MIDI and parameter work, so the count covers processBlock
        // alone.
        const paxtest::AllocationScope scope;
        processor.processBlock (buffer, midi);
        allocations += scope.count();
    }
    EXPECT_EQ (allocations, 0);
    // The head lives in this function but the processor in the fixture, so the pointer is removed
    // before it dangles.
    processor.setPlayHead (nullptr);
}

TEST (HostPositionDefaults, MissingOrAbsurdFieldsFallBack)
{
    using PI = juce::AudioPlayHead::PositionInfo;
    using TS = juce::AudioPlayHead::TimeSignature;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        PI info;
        double bpm, ppq;
        bool hasPpq;
        int num, den;
    };
    auto make = [] (auto&& fn) { PI i; fn (i); return i; };
    // A signature falls back as a pair: 3 / -4 gives 4 / 4 and drops the valid 3. A NaN beat
    // position clears hasPpq as well as giving 0.
    const Case cases[] = {
        { "nothing", PI {}, 120.0, 0.0, false, 4, 4 },
        { "good", make ([] (PI& i) { i.setBpm (90.0); i.setPpqPosition (3.5); i.setTimeSignature (TS { 6, 8 }); }), 90.0, 3.5, true, 6, 8 },
        { "nan tempo", make ([&] (PI& i) { i.setBpm (nan); }), 120.0, 0.0, false, 4, 4 },
        { "zero tempo", make ([] (PI& i) { i.setBpm (0.0); }), 120.0, 0.0, false, 4, 4 },
        { "nan ppq", make ([&] (PI& i) { i.setPpqPosition (nan); }), 120.0, 0.0, false, 4, 4 },
        { "zero signature", make ([] (PI& i) { i.setTimeSignature (TS { 0, 0 }); }), 120.0, 0.0, false, 4, 4 },
        { "negative signature", make ([] (PI& i) { i.setTimeSignature (TS { 3, -4 }); }), 120.0, 0.0, false, 4, 4 },
    };
    for (const auto& c : cases)
    {
        FixedPlayHead head;
        head.info = c.info;
        const auto h = brovik::HostPosition::fromPlayHead (&head);
        EXPECT_EQ (h.bpm, c.bpm) << c.what;
        EXPECT_EQ (h.ppq, c.ppq) << c.what;
        EXPECT_EQ (h.hasPpq, c.hasPpq) << c.what;
        EXPECT_EQ (h.timeSigNumerator, c.num) << c.what;
        EXPECT_EQ (h.timeSigDenominator, c.den) << c.what;
        // No row sets the playing state or the sample time, so these are the defaults: stopped,
        // and -1 for the time.
        EXPECT_FALSE (h.playing) << c.what;
        EXPECT_EQ (h.timeInSamples, -1) << c.what;
    }
    const auto none = brovik::HostPosition::fromPlayHead (nullptr);
    EXPECT_EQ (none.bpm, 120.0);
}

// A block with no samples still moves the counter by exactly one.
TEST_F (Processor48k, EmptyBuffersOnlyCountTheBlock)
{
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    const int before = processor.blockCounter.load();
    processor.processBlock (empty, midi);
    EXPECT_EQ (processor.blockCounter.load(), before + 1);
}
} // namespace

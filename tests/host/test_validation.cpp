// What studio hosts do to a plug-in over a long session, done to the built VST3 and LV2: many
// instances, every common rate and block size, noise and silence, dense automation, parameters
// set from another thread, state round trips, bus layouts, the editor opened and closed while
// audio runs, and two instances side by side. Every output sample must stay clean.
#include "HostedLoader.h"
#include "MessageLoop.h"
#include "pax/OutputCeiling.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

// Xlib's own header defines macros (None, Bool, Status) that collide with GoogleTest's; only
// this one function is needed, and an error handler's arguments are not looked at.
extern "C" int (*XSetErrorHandler (int (*handler) (void*, void*))) (void*, void*);

namespace
{
using paxhost::load;

// The engine's safety limiter holds every output sample at or below this.
constexpr float kCeiling = pax::kOutputCeiling + 1.0e-5f;

// The seventeen parameters with the number of values each can take (their grid).
const std::pair<const char*, int> kParameters[] = {
    { "Mode", 4 },    { "Pitch", 25 },  { "Fine", 201 },      { "Formant", 241 },      { "Link Formant", 2 },
    { "Key", 12 },    { "Scale", 8 },   { "Robot Note", 61 }, { "Retune Speed", 101 }, { "Glide", 101 },
    { "Mix", 101 },   { "Drive", 101 }, { "Tone", 201 },      { "Double", 2 },         { "Width", 101 },
    { "Output", 73 }, { "Live", 2 },
};

// The seventeen parameters as the host lists them (the wrapper's own bypass left out).
juce::Array<juce::AudioProcessorParameter*> pluginParameters (juce::AudioPluginInstance& p)
{
    juce::Array<juce::AudioProcessorParameter*> params;
    for (const auto& [name, steps] : kParameters)
        if (auto* param = paxhost::paramNamed (p, name))
            params.add (param);
    return params;
}

// What a block of output looked like.
struct Scan
{
    int nonFinite = 0;
    int subnormal = 0;
    float peak = 0.0f;

    void add (const juce::AudioBuffer<float>& buffer, int channels)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = buffer.getSample (c, i);
                if (!std::isfinite (v))
                    ++nonFinite;
                else if (std::fpclassify (v) == FP_SUBNORMAL)
                    ++subnormal;
                else
                    peak = std::max (peak, std::abs (v));
            }
    }

    bool clean() const { return nonFinite == 0 && subnormal == 0 && peak <= kCeiling; }
};

std::ostream& operator<< (std::ostream& out, const Scan& s)
{
    return out << "non-finite " << s.nonFinite << ", subnormal " << s.subnormal << ", peak " << s.peak;
}

struct Noise
{
    juce::Random random;
    float level = 0.5f;

    explicit Noise (juce::int64 seed) : random (seed) {}

    void fill (juce::AudioBuffer<float>& buffer, int channels)
    {
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));
        for (int c = channels; c < buffer.getNumChannels(); ++c)
            buffer.clear (c, 0, buffer.getNumSamples());
    }
};

void prepare (juce::AudioPluginInstance& p, double rate, int block)
{
    p.setPlayConfigDetails (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), rate, block);
    p.prepareToPlay (rate, block);
}

void pumpMessages (int ms = 20) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// A heavily processed setting: shifted, warped, driven, doubled and loud.
void setBusy (juce::AudioPluginInstance& p)
{
    const std::pair<const char*, float> values[] = {
        { "Pitch", 19.0f / 24.0f }, { "Formant", 0.3f }, { "Drive", 0.7f },
        { "Double", 1.0f },         { "Output", 1.0f },  { "Tone", 0.1f }
    };
    for (const auto& [name, value] : values)
        paxhost::paramNamed (p, name)->setValueNotifyingHost (value);
}

// Random values on each parameter's own grid, so that what the host shows is what the plug-in holds.
void setRandomly (const juce::Array<juce::AudioProcessorParameter*>& params, juce::Random& random)
{
    for (int i = 0; i < params.size(); ++i)
    {
        const int steps = kParameters[i].second;
        params[i]->setValueNotifyingHost ((float) random.nextInt (steps) / (float) (steps - 1));
    }
}

int threadCount()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("Threads:", 0) == 0)
            return std::stoi (line.substr (8));
    return -1;
}

class Validation : public ::testing::TestWithParam<const char*>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;

    paxhost::Loaded make (double rate = 48000.0, int block = 512)
    {
        auto loaded = load (GetParam(), rate, block);
        EXPECT_NE (loaded.instance, nullptr) << loaded.error;
        return loaded;
    }
};

TEST_P (Validation, InstantiatesAndDestroysManyTimesWithoutLeavingThreads)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    Noise noise (1);
    int baseline = -1;
    for (int round = 0; round < 16; ++round)
    {
        auto loaded = make();
        ASSERT_NE (loaded.instance, nullptr);
        auto& p = *loaded.instance;
        // Some hosts scan a plug-in without ever preparing it; most prepare and play a little.
        if (round % 4 != 3)
        {
            prepare (p, round % 2 == 0 ? 48000.0 : 44100.0, 512);
            for (int b = 0; b < 4; ++b)
            {
                noise.fill (buffer, 2);
                p.processBlock (buffer, midi);
            }
            p.releaseResources();
        }
        loaded.instance.reset();
        pumpMessages (1);
        if (round == 0)
            baseline = threadCount();
    }
    // Every instance joined its worker: the program holds no more threads than after the first.
    EXPECT_TRUE (paxtest::messagesUntil ([&] { return threadCount() <= baseline; }));
    EXPECT_LE (threadCount(), baseline);
}

TEST_P (Validation, EveryRateAndBlockSizeGivesCleanOutputAndSettlesInSilence)
{
    auto loaded = make();
    ASSERT_NE (loaded.instance, nullptr);
    auto& p = *loaded.instance;
    const int outs = p.getTotalNumOutputChannels();
    Noise noise (2);
    juce::MidiBuffer midi;

    int combination = 0;
    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (const int block : { 1, 17, 64, 512, 4096 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block));
            // Half the combinations run neutral (the dry crossfade), half heavily processed.
            if (combination++ % 2 == 0)
                setBusy (p);
            else
                for (auto* param : pluginParameters (p))
                    param->setValueNotifyingHost (param->getDefaultValue());

            prepare (p, rate, block);
            const int latency = (int) std::ceil (0.07 * rate);
            const int noiseBlocks = std::max (4, (int) (0.05 * rate) / block);
            const int silentBlocks = std::max (4, (latency + (int) (0.1 * rate)) / block + 1);
            juce::AudioBuffer<float> buffer (2, block);
            Scan scan, tail;
            for (int b = 0; b < noiseBlocks + silentBlocks; ++b)
            {
                if (b < noiseBlocks)
                    noise.fill (buffer, 2);
                else
                    buffer.clear();
                p.processBlock (buffer, midi);
                scan.add (buffer, outs);
                if (b >= noiseBlocks + silentBlocks - std::max (1, 64 / block))
                    tail.add (buffer, outs);
            }
            EXPECT_TRUE (scan.clean()) << scan;
            // Once the voice has left the delay line and the tail has died, silence stays silence.
            EXPECT_LT (tail.peak, 1.0e-3f) << tail;

            // Some hosts deliver more than they announced (an offline bounce, a resized buffer).
            {
                juce::AudioBuffer<float> larger (2, 2 * block + 3);
                noise.fill (larger, 2);
                p.processBlock (larger, midi);
                Scan over;
                over.add (larger, outs);
                EXPECT_TRUE (over.clean()) << "larger block: " << over;
            }
            p.releaseResources();
        }
}

TEST_P (Validation, AutomatingEveryParameterIn32SampleBlocksStaysClean)
{
    auto loaded = make();
    ASSERT_NE (loaded.instance, nullptr);
    auto& p = *loaded.instance;
    prepare (p, 48000.0, 512);
    const auto params = pluginParameters (p);
    ASSERT_EQ (params.size(), 17);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 32);
    juce::MidiBuffer midi;
    Noise noise (4);
    Scan scan;
    float loudest = 0.0f;
    for (int b = 0; b < 2 * 48000 / 32; ++b)
    {
        setRandomly (params, random);
        midi.clear();
        if (b % 50 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + random.nextInt (40), (juce::uint8) 100), 5);
        if (b % 50 == 25)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        noise.fill (buffer, 2);
        p.processBlock (buffer, midi);
        scan.add (buffer, p.getTotalNumOutputChannels());
        loudest = std::max (loudest, buffer.getMagnitude (0, 0, 32));
    }
    EXPECT_TRUE (scan.clean()) << scan;
    EXPECT_GT (loudest, 0.01f); // the voice came through
    p.releaseResources();
}

TEST_P (Validation, ParametersSetFromAnotherThreadWhileAudioRuns)
{
    auto loaded = make();
    ASSERT_NE (loaded.instance, nullptr);
    auto& p = *loaded.instance;
    prepare (p, 48000.0, 128);
    const auto params = pluginParameters (p);
    ASSERT_EQ (params.size(), 17);

    std::atomic<bool> done{ false };
    std::atomic<int> changes{ 0 };
    paxtest::WaitLimit limit;
    Scan scan;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            Noise noise (5);
            // At least three seconds, and on until the other thread has really changed values
            // many times meanwhile: how far it gets depends on the scheduler, not on the plug-in.
            // The time limit only ends a run that could never get there.
            const int minBlocks = 3 * 48000 / 128;
            for (int b = 0; (b < minBlocks || changes.load() <= 100) && !limit.reached(); ++b)
            {
                noise.fill (buffer, 2);
                p.processBlock (buffer, midi);
                scan.add (buffer, p.getTotalNumOutputChannels());
            }
            done = true;
        });
    std::thread automation (
        [&]
        {
            juce::Random random (6);
            while (!done.load())
            {
                params[random.nextInt (params.size())]->setValueNotifyingHost (random.nextFloat());
                ++changes;
                std::this_thread::yield();
            }
        });
    // The message thread keeps running as in a host (the VST3 controller is updated there).
    while (!done.load())
        pumpMessages (5);
    audio.join();
    automation.join();
    pumpMessages();

    EXPECT_TRUE (scan.clean()) << scan;
    EXPECT_TRUE (limit.notReached ("the other thread had changed values often"));
    EXPECT_GT (changes.load(), 100);
    p.releaseResources();
}

// Output for a fixed voice right after a prepare: a 220 Hz tone with a little noise, with a
// note. Any thread may play it; preparing belongs to the message thread (JUCE's VST3 host
// takes the message manager's lock there).
std::vector<float> playFixed (juce::AudioPluginInstance& p)
{
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    std::vector<float> out;
    Noise noise (7);
    int64_t t = 0;
    for (int b = 0; b < 48000 / 256; ++b)
    {
        noise.level = 0.02f;
        noise.fill (buffer, 2);
        for (int i = 0; i < 256; ++i, ++t)
        {
            const float v =
                0.4f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) t / 48000.0);
            buffer.addSample (0, i, v);
            buffer.addSample (1, i, v);
        }
        midi.clear();
        if (b == 10)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + 256);
    }
    return out;
}

std::vector<float> renderFixed (juce::AudioPluginInstance& p)
{
    prepare (p, 48000.0, 256);
    auto out = playFixed (p);
    p.releaseResources();
    return out;
}

TEST_P (Validation, StateRestoresEveryParameterAndTheSameSound)
{
    juce::Random random (8);
    for (int trial = 0; trial < 3; ++trial)
    {
        SCOPED_TRACE (trial);
        auto original = make();
        ASSERT_NE (original.instance, nullptr);
        auto& a = *original.instance;
        const auto paramsA = pluginParameters (a);
        ASSERT_EQ (paramsA.size(), 17);
        setRandomly (paramsA, random);
        // Keep the voice heard: LIVE on, and a mix well above zero.
        paxhost::paramNamed (a, "Live")->setValueNotifyingHost (1.0f);
        paxhost::paramNamed (a, "Mix")->setValueNotifyingHost ((float) (50 + random.nextInt (51)) / 100.0f);
        const auto soundA = renderFixed (a);
        pumpMessages();
        juce::Array<float> valuesA;
        for (auto* param : paramsA)
            valuesA.add (param->getValue());
        juce::MemoryBlock state;
        a.getStateInformation (state);
        ASSERT_GT (state.getSize(), 0u);

        auto restored = make();
        ASSERT_NE (restored.instance, nullptr);
        auto& b = *restored.instance;
        const auto paramsB = pluginParameters (b);
        setRandomly (paramsB, random);
        (void) renderFixed (b);
        b.setStateInformation (state.getData(), (int) state.getSize());
        // JUCE's LV2 host passes parameter values on with the next block (see platform notes).
        prepare (b, 48000.0, 256);
        juce::AudioBuffer<float> one (2, 256);
        juce::MidiBuffer midi;
        one.clear();
        b.processBlock (one, midi);
        b.releaseResources(); // JUCE's VST3 host skips a prepare while it is still active

        // What the plug-in holds: it saves exactly what it was given.
        juce::MemoryBlock again;
        b.getStateInformation (again);
        EXPECT_TRUE (again == state);
        // What the host shows, once its messages have arrived. JUCE's LV2 host keeps showing its
        // own last value for a parameter whose restored value is its default (the plug-in holds
        // and plays the restored one, as the saved state and the sound show); a VST3 host reads
        // every value back.
        const bool lv2 = juce::String (GetParam()) == "LV2";
        const auto unseen = [&] (int i)
        { return lv2 && std::abs (valuesA[i] - paramsA[i]->getDefaultValue()) <= 1.0e-6f; };
        EXPECT_TRUE (paxtest::messagesUntil (
            [&]
            {
                for (int i = 0; i < 17; ++i)
                    if (!unseen (i) && std::abs (paramsB[i]->getValue() - valuesA[i]) > 1.0e-5f)
                        return false;
                return true;
            }));
        for (int i = 0; i < 17; ++i)
            if (!unseen (i))
                EXPECT_NEAR (paramsB[i]->getValue(), valuesA[i], 1.0e-5f) << paramsB[i]->getName (64);
        const auto soundB = renderFixed (b);
        ASSERT_EQ (soundA.size(), soundB.size());
        float worst = 0.0f;
        for (size_t i = 0; i < soundA.size(); ++i)
            worst = std::max (worst, std::abs (soundA[i] - soundB[i]));
        EXPECT_LT (worst, 1.0e-6f);
    }
}

TEST_P (Validation, BusLayoutsMonoAndStereoAreAcceptedButNeverFewerOutputs)
{
    auto loaded = make();
    ASSERT_NE (loaded.instance, nullptr);
    auto& p = *loaded.instance;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = { { Set::mono(), Set::mono(), true },
                           { Set::mono(), Set::stereo(), true },
                           { Set::stereo(), Set::stereo(), true },
                           { Set::stereo(), Set::mono(), false } };
    const bool vst3 = juce::String (GetParam()) == "VST3";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in.getDescription() + " -> " + c.out.getDescription());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        const bool accepted = p.setBusesLayout (layout);
        // An LV2 declares its ports once, in its manifest: a host can only run it stereo.
        if (vst3)
            EXPECT_EQ (accepted, c.accepted);
        else
            EXPECT_EQ (accepted, c.in == Set::stereo() && c.out == Set::stereo());
        if (!accepted)
            continue;

        const int ins = c.in.size(), outs = c.out.size();
        EXPECT_EQ (p.getTotalNumInputChannels(), ins);
        EXPECT_EQ (p.getTotalNumOutputChannels(), outs);
        prepare (p, 48000.0, 512);
        juce::AudioBuffer<float> buffer (std::max (ins, outs), 512);
        juce::MidiBuffer midi;
        Noise noise (9);
        Scan scan;
        float left = 0.0f, right = 0.0f;
        for (int b = 0; b < 20; ++b)
        {
            noise.fill (buffer, ins);
            p.processBlock (buffer, midi);
            scan.add (buffer, outs);
            left = std::max (left, buffer.getMagnitude (0, 0, 512));
            if (outs > 1)
                right = std::max (right, buffer.getMagnitude (1, 0, 512));
        }
        EXPECT_TRUE (scan.clean()) << scan;
        EXPECT_GT (left, 0.01f);
        if (outs > 1)
            EXPECT_GT (right, 0.01f); // a mono voice reaches both sides
        p.releaseResources();
    }
}

TEST_P (Validation, TwoInstancesSideBySideSoundAsEachDoesAlone)
{
    const auto settings = [] (juce::AudioPluginInstance& p, bool first)
    {
        paxhost::paramNamed (p, "Pitch")->setValueNotifyingHost (first ? 17.0f / 24.0f : 5.0f / 24.0f);
        paxhost::paramNamed (p, "Formant")->setValueNotifyingHost (first ? 0.6f : 0.35f);
        paxhost::paramNamed (p, "Double")->setValueNotifyingHost (first ? 0.0f : 1.0f);
    };
    std::vector<float> alone[2];
    for (int k = 0; k < 2; ++k)
    {
        auto solo = make();
        ASSERT_NE (solo.instance, nullptr);
        settings (*solo.instance, k == 0);
        alone[k] = renderFixed (*solo.instance);
    }

    auto first = make();
    auto second = make();
    ASSERT_TRUE (first.instance != nullptr && second.instance != nullptr);
    settings (*first.instance, true);
    settings (*second.instance, false);
    // Hosts run tracks on several cores at once.
    std::vector<float> together[2];
    prepare (*first.instance, 48000.0, 256);
    prepare (*second.instance, 48000.0, 256);
    std::thread other ([&] { together[1] = playFixed (*second.instance); });
    together[0] = playFixed (*first.instance);
    other.join();

    for (int k = 0; k < 2; ++k)
    {
        ASSERT_EQ (together[k].size(), alone[k].size());
        float worst = 0.0f;
        for (size_t i = 0; i < alone[k].size(); ++i)
            worst = std::max (worst, std::abs (together[k][i] - alone[k][i]));
        EXPECT_LT (worst, 1.0e-6f) << "instance " << k;
    }
}

// Without a JUCE application around it, a bare X server's complaints about a window property
// would end this program; the windows themselves are fine.
int ignoreXErrors (void*, void*) { return 0; }

// Deletes a hosted editor at the one moment JUCE 7.0.5 allows. Its XEmbedComponent, which holds the
// plug-in's window in both the VST3 and the LV2 host, answers a ConfigureNotify of the embedded
// window by posting a message that keeps a bare pointer to the component; deleting the editor while
// such a message waits leaves the message calling into freed memory (a rare crash in the next pump).
// Such messages are posted only while window events are dispatched, and the message queue delivers
// everything waiting, including what is posted meanwhile, in one pass with no window event between.
// A message posted from inside another therefore runs after every message that was waiting when the
// outer one ran, and no new one can have been posted since.
void deleteEditorSafely (std::unique_ptr<juce::AudioProcessorEditor>& editor)
{
    bool deleted = false;
    juce::MessageManager::callAsync (
        [&]
        {
            juce::MessageManager::callAsync (
                [&]
                {
                    editor.reset();
                    deleted = true;
                });
        });
    while (!deleted)
        pumpMessages (1);
}

TEST_P (Validation, EditorOpensAndClosesRepeatedlyWhileAudioRuns)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";
    XSetErrorHandler (ignoreXErrors);

    auto loaded = make();
    ASSERT_NE (loaded.instance, nullptr);
    auto& p = *loaded.instance;
    prepare (p, 48000.0, 256);
    ASSERT_TRUE (p.hasEditor());

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    Scan scan;
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            Noise noise (10);
            while (!stop.load())
            {
                noise.fill (buffer, 2);
                p.processBlock (buffer, midi);
                scan.add (buffer, p.getTotalNumOutputChannels());
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    // The last rounds close the window at once, as hosts that scan or validate plug-ins do.
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_GT (editor->getWidth(), 0);
        juce::Component window;
        window.setOpaque (true);
        window.setSize (std::max (editor->getWidth(), 1), std::max (editor->getHeight(), 1));
        window.addAndMakeVisible (*editor);
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        if (round < 8)
            pumpMessages (round % 2 == 0 ? 150 : 30); // long enough for the editor's timer to tick
        else
            pumpMessages (round - 8);
        if (round % 3 == 1)
        {
            // A session reload while the window is open: its controls follow the restored values.
            paxhost::paramNamed (p, "Mode")->setValueNotifyingHost (2.0f / 3.0f);
            juce::MemoryBlock state;
            p.getStateInformation (state);
            paxhost::paramNamed (p, "Mode")->setValueNotifyingHost (1.0f);
            pumpMessages (30);
            p.setStateInformation (state.getData(), (int) state.getSize());
            pumpMessages (60);
        }
        window.removeChildComponent (editor.get());
        deleteEditorSafely (editor);
        window.removeFromDesktop();
        pumpMessages (10);
    }

    // The audio thread still runs after the last window.
    const int before = blocks.load();
    EXPECT_TRUE (paxtest::messagesUntil ([&] { return blocks.load() > before; }));
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), before);
    EXPECT_TRUE (scan.clean()) << scan;
    p.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Formats, Validation, ::testing::Values ("VST3", "LV2"));
} // namespace

// What the hosts people use need of the built plug-ins, through JUCE's hosting classes: the LV2's
// parameters as control ports with named choices in real units, a transport position in every
// block (so that two passes of one input give the same output), and the factory presets where
// hosts list them (the LV2 bundle's presets, the VST3 preset files) loading as the plug-in's own
// menu does.
#include "HostedLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using paxhost::load;
using paxhost::paramNamed;

void pumpMessages (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

class HostsInUse : public ::testing::TestWithParam<const char*>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

// A host transport: stopped until told to play from a position, then moving on per block.
class Transport : public juce::AudioPlayHead
{
public:
    bool playing = false;
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setTimeInSamples (position);
        info.setPpqPosition ((double) position / 24000.0);
        return info;
    }
};

float toneAt (juce::int64 i)
{
    const double t = (double) i / 48000.0;
    return 0.3f
           * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * t * (1.0 + 0.01 * std::sin (30.0 * t)));
}

// Plays `history` blocks of noise (the host playing from elsewhere, or idle), stops, then plays the
// tone from host position 96000; returns the left output of that pass.
std::vector<float> pass (juce::AudioPluginInstance& p, Transport& transport, int history, bool historyPlaying)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random ((juce::int64) history);
    transport.playing = historyPlaying;
    transport.position = 4800000;
    for (int b = 0; b <= history; ++b)
    {
        if (b == history)
            transport.playing = false;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.2f * (random.nextFloat() - 0.5f));
        p.processBlock (buffer, midi);
        if (transport.playing)
            transport.position += 512;
    }
    transport.playing = true;
    transport.position = 96000;
    std::vector<float> out;
    for (int b = 0; b < 200; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, toneAt (transport.position - 96000 + i));
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
        transport.position += 512;
    }
    return out;
}

// Two exports of one session: the same input from the same start comes out the same to the bit,
// whatever the instance played before (the LV2 learns of the start through its time port).
TEST_P (HostsInUse, TwoPassesOfOneInputAreIdenticalThroughTheBuiltPlugIn)
{
    auto loaded = load (GetParam(), 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    Transport transport;
    p.setPlayHead (&transport);
    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    paramNamed (p, "Pitch")->setValueNotifyingHost (17.0f / 24.0f); // +5
    paramNamed (p, "Formant")->setValueNotifyingHost (0.6f);
    const auto first = pass (p, transport, 41, true);
    const auto second = pass (p, transport, 97, false);
    p.setPlayHead (nullptr);
    p.releaseResources();

    float peak = 0.0f;
    for (float x : first)
        peak = std::max (peak, std::abs (x));
    EXPECT_GT (peak, 0.1f);
    ASSERT_EQ (first.size(), second.size());
    size_t differing = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differing += first[i] != second[i] ? 1 : 0;
    EXPECT_EQ (differing, 0u);
}

// The LV2's choices are menus in the parameters' own units, its switches toggles: the host shows
// each item by the plug-in's own name (normalised scale points made a menu pick the wrong item).
TEST (HostsInUseLv2, ChoicesAreNamedInTheirOwnUnits)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto loaded = load ("LV2", 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    struct Menu
    {
        const char* name;
        juce::StringArray items;
    };
    const Menu menus[] = {
        { "Mode", { "TRANSPOSE", "QUANTIZE", "ROBOT", "MIDI" } },
        { "Key", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
        { "Scale", { "CHROMATIC", "MAJOR", "MINOR", "HARM. MINOR", "MAJ. PENTA", "MIN. PENTA", "BLUES", "DORIAN" } },
    };
    for (const auto& m : menus)
    {
        auto* param = paramNamed (p, m.name);
        ASSERT_NE (param, nullptr) << m.name;
        EXPECT_EQ (param->getNumSteps(), m.items.size()) << m.name;
        for (int i = 0; i < m.items.size(); ++i)
            EXPECT_EQ (param->getText ((float) i / (float) (m.items.size() - 1), 64), m.items[i]) << m.name << " " << i;
    }
    auto* note = paramNamed (p, "Robot Note");
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getNumSteps(), 61);
    EXPECT_EQ (note->getText (0.0f, 64), juce::String ("C1"));
    EXPECT_EQ (note->getText (0.4f, 64), juce::String ("C3"));
    EXPECT_EQ (note->getText (1.0f, 64), juce::String ("C6"));
    for (const char* name : { "Link Formant", "Double", "Live" })
    {
        ASSERT_NE (paramNamed (p, name), nullptr) << name;
        EXPECT_TRUE (paramNamed (p, name)->isBoolean()) << name;
    }
}

// The value a host writes to a control port is what the plug-in plays: Output at -12 dB through
// the port takes the processed voice 12 dB down.
TEST (HostsInUseLv2, ControlPortValuesReachThePlugIn)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    double rmsAt[2] = {};
    for (int run = 0; run < 2; ++run)
    {
        auto loaded = load ("LV2", 48000.0, 512);
        ASSERT_NE (loaded.instance, nullptr) << loaded.error;
        auto& p = *loaded.instance;
        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        paramNamed (p, "Pitch")->setValueNotifyingHost (14.0f / 24.0f); // +2
        paramNamed (p, "Output")->setValueNotifyingHost (run == 0 ? 24.0f / 36.0f : 12.0f / 36.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double sum = 0.0;
        for (int b = 0; b < 300; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, toneAt (b * 512 + i));
            p.processBlock (buffer, midi);
            if (b >= 150)
                for (int i = 0; i < 512; ++i)
                    sum += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        }
        rmsAt[run] = std::sqrt (sum / (150.0 * 512.0));
        p.releaseResources();
    }
    EXPECT_NEAR (20.0 * std::log10 (rmsAt[1] / rmsAt[0]), -12.0, 0.5);
}

// The factory preset named `hostName` ("CATEGORY - Name") as the plug-in's own list has it:
// parameter name -> value in its own units; every parameter but LIVE.
struct FactoryValues
{
    juce::String hostName;
    std::map<juce::String, float> values;
};

std::vector<FactoryValues> someFactoryPresets()
{
    const std::map<juce::String, float> init{ { "Mode", 0.0f },    { "Pitch", 0.0f },        { "Fine", 0.0f },
                                              { "Formant", 0.0f }, { "Link Formant", 0.0f }, { "Key", 0.0f },
                                              { "Scale", 0.0f },   { "Robot Note", 48.0f },  { "Retune Speed", 0.0f },
                                              { "Glide", 15.0f },  { "Mix", 100.0f },        { "Drive", 0.0f },
                                              { "Tone", 0.0f },    { "Double", 0.0f },       { "Width", 80.0f },
                                              { "Output", 0.0f } };
    const auto with = [&] (juce::String name, std::map<juce::String, float> changes)
    {
        auto v = init;
        for (const auto& [k, x] : changes)
            v[k] = x;
        return FactoryValues{ name, v };
    };
    return {
        with ("PITCH - Octave Up", { { "Pitch", 12.0f }, { "Formant", 1.0f } }),
        with ("TUNE - Hard Tune A Minor", { { "Mode", 1.0f }, { "Key", 9.0f }, { "Scale", 2.0f } }),
        with (
            "ROBOT - Robot Crunch",
            { { "Mode", 2.0f }, { "Robot Note", 50.0f }, { "Drive", 45.0f }, { "Tone", 25.0f }, { "Output", -1.5f } }),
        with ("DOUBLE - Octave Double",
              { { "Pitch", 12.0f }, { "Double", 1.0f }, { "Width", 80.0f }, { "Mix", 75.0f }, { "Output", 2.0f } }),
        with ("INIT - Init", {})
    };
}

// The ranges the parameters' normalised values map onto (the same in both formats).
float normalised (const juce::String& name, float value)
{
    static const std::map<juce::String, std::pair<float, float>> ranges{
        { "Mode", { 0, 3 } },       { "Pitch", { -12, 12 } },     { "Fine", { -100, 100 } },
        { "Formant", { -12, 12 } }, { "Link Formant", { 0, 1 } }, { "Key", { 0, 11 } },
        { "Scale", { 0, 7 } },      { "Robot Note", { 24, 84 } }, { "Retune Speed", { 0, 100 } },
        { "Glide", { 0, 100 } },    { "Mix", { 0, 100 } },        { "Drive", { 0, 100 } },
        { "Tone", { -100, 100 } },  { "Double", { 0, 1 } },       { "Width", { 0, 100 } },
        { "Output", { -24, 12 } },
    };
    const auto [lo, hi] = ranges.at (name);
    return (value - lo) / (hi - lo);
}

void expectPreset (juce::AudioPluginInstance& p, const FactoryValues& preset, bool liveOff)
{
    for (const auto& [name, value] : preset.values)
        EXPECT_NEAR (paramNamed (p, name)->getValue(), normalised (name, value), 1.0e-4f)
            << preset.hostName << ": " << name;
    EXPECT_EQ (paramNamed (p, "Live")->getValue(), liveOff ? 0.0f : 1.0f) << preset.hostName << ": LIVE is left alone";
}

// The LV2 bundle's presets: 48, named by category, each setting the parameters as the plug-in's
// menu does (LIVE left as it was). JUCE's LV2 host lists a plug-in's presets as its programs.
TEST (HostsInUseLv2, BundlePresetsListAndLoadAsTheMenuDoes)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto loaded = load ("LV2", 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    ASSERT_EQ (p.getNumPrograms(), 48);
    std::map<juce::String, int> byName;
    for (int i = 0; i < p.getNumPrograms(); ++i)
        byName[p.getProgramName (i)] = i;
    ASSERT_EQ (byName.size(), 48u);
    EXPECT_EQ (byName.count ("CHIPMUNK - Chopped & Screwed"), 1u);
    EXPECT_EQ (byName.count ("MIDI - MIDI Octave Down"), 1u);

    p.setPlayConfigDetails (2, 2, 48000.0, 512);
    p.prepareToPlay (48000.0, 512);
    // JUCE's LV2 host hands a parameter change over with the next block (a preset loaded before
    // it would overwrite the change).
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    paramNamed (p, "Live")->setValueNotifyingHost (0.0f);
    p.processBlock (buffer, midi);
    for (const auto& preset : someFactoryPresets())
    {
        ASSERT_EQ (byName.count (preset.hostName), 1u) << preset.hostName;
        p.setCurrentProgram (byName[preset.hostName]);
        for (int b = 0; b < 3; ++b)
            p.processBlock (buffer, midi);
        pumpMessages();
        expectPreset (p, preset, true);
    }
    p.releaseResources();
}

// The VST3's presets are files the main job writes into the user's VST3 preset folder: each loads
// (through the format's own preset mechanism) as the menu's preset does. The single program is
// named after the current preset, and no program parameter is added.
TEST (HostsInUseVst3, PresetFilesLoadAsTheMenuDoes)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::createTempFile ("pax_vst3_presets");
    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{ PAX_HOST_PRESETS, "--vst3", folder.getFullPathName() }));
    const auto toolOutput = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (60000)) << "the preset tool did not finish within 60 s";
    ASSERT_EQ (tool.getExitCode(), 0u) << toolOutput;
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.vstpreset").size(), 48);

    auto loaded = load ("VST3", 48000.0, 512);
    ASSERT_NE (loaded.instance, nullptr) << loaded.error;
    auto& p = *loaded.instance;
    // No program parameter (JUCE's host, like Ardour, lists VST3 programs only through one).
    EXPECT_EQ (p.getParameters().size(), 18); // the seventeen and the wrapper's bypass

    // Loads a preset file through the VST3 client the instance hands its visitor (valid only
    // while it visits).
    struct PresetLoader : juce::ExtensionsVisitor
    {
        const juce::MemoryBlock* bytes = nullptr;
        bool loaded = false;
        void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (*bytes); }
    };

    paramNamed (p, "Live")->setValueNotifyingHost (0.0f);
    for (const auto& preset : someFactoryPresets())
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (preset.hostName + ".vstpreset").loadFileAsData (bytes)) << preset.hostName;
        PresetLoader loader;
        loader.bytes = &bytes;
        p.getExtensions (loader);
        ASSERT_TRUE (loader.loaded) << preset.hostName;
        pumpMessages();
        expectPreset (p, preset, true);
    }
    folder.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Formats, HostsInUse, ::testing::Values ("VST3", "LV2"));
} // namespace

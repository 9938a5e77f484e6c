#pragma once
// A bare processor that only owns the parameter state, and a temporary preset folder, for
// testing the preset list without the engine or a window.

#include "plugin/Parameters.h"
#include "presets/PaxPresets.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <unistd.h>

namespace paxtest
{
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost() : apvts (*this, nullptr, "BROVIKPAX", pids::createLayout()) {}

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState apvts;
};

using Values = std::map<juce::String, float>;

class PresetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ctest runs every test in a process of its own, in parallel: the name carries the
        // process so that two never pick the same folder.
        root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("pax-presets-test-" + juce::String ((int) getpid()), "", false);
        ASSERT_TRUE (root.createDirectory().wasOk());
        // Nested and missing until something writes it, like the real "Brovik Pax/Presets".
        folder = root.getChildFile ("Brovik Pax").getChildFile ("Presets");
    }

    void TearDown() override
    {
        presets.reset();
        root.deleteRecursively();
    }

    brovik::PaxPresets& make()
    {
        presets.reset();
        presets = std::make_unique<brovik::PaxPresets> (host.apvts, folder);
        return *presets;
    }

    juce::File writeFile (const juce::String& fileName, const juce::String& text)
    {
        auto file = folder.getChildFile (fileName);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText (text, false, false, nullptr));
        return file;
    }

    float value (const juce::String& id) const { return host.apvts.getRawParameterValue (id)->load(); }

    void set (const juce::String& id, float plain)
    {
        auto* p = host.apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    void set (const Values& values)
    {
        for (const auto& [id, v] : values)
            set (id, v);
    }

    Values snapshot() const
    {
        Values all;
        for (const auto& id : pids::allIds())
            all[id] = value (id);
        return all;
    }

    std::vector<juce::String> userNames() const
    {
        std::vector<juce::String> names;
        for (const auto& item : presets->list())
            if (item.category == "USER")
                names.push_back (item.name);
        return names;
    }

    ParameterHost host;
    juce::File root, folder;
    std::unique_ptr<brovik::PaxPresets> presets;
};
} // namespace paxtest

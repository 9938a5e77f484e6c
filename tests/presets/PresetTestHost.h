#pragma once
// A bare processor that only owns the parameter state, and a temporary preset folder, for
// testing the preset list without the engine or a window.

#include "ParameterHost.h"
#include "presets/PaxPresets.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <unistd.h>

namespace paxtest
{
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

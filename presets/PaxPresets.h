#pragma once
// The factory and user preset list (message thread).

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace brovik
{
class PaxPresets
{
public:
    explicit PaxPresets (juce::AudioProcessorValueTreeState& state) : apvts (state) {}

    // Name of the current entry; "Init" when the current index names no entry.
    juce::String currentName() const
    {
        return juce::isPositiveAndBelow (current, names.size()) ? names[current] : juce::String ("Init");
    }

    bool isModified() const { return modified.load(); }

    // Makes the first entry called exactly name current with the given modified flag;
    // false (and nothing changes) when there is no such entry.
    bool selectByName (const juce::String& name, bool isNowModified)
    {
        const int index = names.indexOf (name);
        if (index < 0)
            return false;
        current = index;
        modified = isNowModified;
        return true;
    }

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::StringArray names { "Init", "Half Step Up" };
    int current = 0;
    std::atomic<bool> modified { false };
};
} // namespace brovik

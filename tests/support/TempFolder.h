#pragma once
// A folder of its own for one test, removed afterwards. Test processes run in parallel, so the
// name carries the process id and a random part instead of relying on "does not exist yet".

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace paxtest
{
inline juce::File uniqueTempFolder (const juce::String& prefix)
{
    const auto name = prefix + "_" + juce::String ((int) getpid()) + "_"
                      + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    dir.createDirectory();
    return dir;
}
} // namespace paxtest

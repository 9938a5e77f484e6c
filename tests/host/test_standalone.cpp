// The built Standalone program started as a user starts it, with a settings file JUCE 7.0.5's
// parser cannot read (nested 200,000 deep: a crash at every start): it moves the file aside,
// says so, and opens its window.
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include "Eventually.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
// Each poll of the window list starts a process: a tenth of a second between them is plenty.
void pause() { std::this_thread::sleep_for (std::chrono::milliseconds (100)); }

bool windowShows (const juce::String& title)
{
    juce::ChildProcess search;
    return search.start (juce::StringArray{ "xdotool", "search", "--onlyvisible", "--name", title })
           && search.readAllProcessOutput().trim().isNotEmpty();
}

TEST (Standalone, StartsWithADamagedSettingsFileMovedAside)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display";
    const auto home = juce::File::createTempFile ("pax_standalone_home");
    const auto settings = home.getChildFile (".config").getChildFile ("Brovik Pax Free.settings");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory().wasOk());
    const auto deep = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>"
                      + juce::String::repeatedString ("<VALUE>", 200000)
                      + juce::String::repeatedString ("</VALUE>", 200000) + "</PROPERTIES>\n";
    ASSERT_TRUE (settings.replaceWithText (deep));
    juce::MemoryBlock written;
    ASSERT_TRUE (settings.loadFileAsData (written));

    const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    juce::ChildProcess program;
    const bool started = program.start (juce::StringArray{ PAX_STANDALONE_PATH });
    setenv ("HOME", oldHome.toRawUTF8(), 1);
    ASSERT_TRUE (started);

    const auto aside = settings.getSiblingFile ("Brovik Pax Free.settings.damaged");
    EXPECT_TRUE (paxtest::eventually ([&] { return aside.existsAsFile(); }, pause)) << "no file moved aside";
    EXPECT_TRUE (paxtest::eventually ([&] { return windowShows ("Brovik Pax Free") || !program.isRunning(); }, pause))
        << "no window";
    EXPECT_TRUE (program.isRunning()) << "the program ended: " << program.readAllProcessOutput();
    juce::MemoryBlock moved;
    EXPECT_TRUE (aside.loadFileAsData (moved) && moved == written) << "the file moved aside differs";
    program.kill();
    const auto output = program.readAllProcessOutput();
    EXPECT_TRUE (output.contains ("It was moved to " + aside.getFullPathName())) << output;
    home.deleteRecursively();
}
} // namespace

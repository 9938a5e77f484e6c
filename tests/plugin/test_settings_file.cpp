// The Standalone's settings file checked before JUCE reads it: its own settings pass untouched;
// a file JUCE's parser cannot read safely is moved aside with a message.

#include "CaptureRig.h"
#include "StateHelpers.h"

#include "plugin/SettingsFile.h"

#include "TempFolder.h"

#include <unistd.h>

namespace
{
// Gives each test a temporary folder of its own and removes it afterwards, so no test sees a file
// left by another. Both paths are built on demand and creating a juce::File creates nothing on
// disk, so a test starts with neither file present.
struct SettingsFile : ::testing::Test
{
    void SetUp() override { folder = paxtest::uniqueTempFolder ("pax_settings"); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File file() const { return folder.getChildFile ("Brovik Pax Free.settings"); }
    juce::File aside() const { return folder.getChildFile ("Brovik Pax Free.settings.damaged"); }

    juce::File folder;
};

// Settings as the Standalone writes them: its audio setup and the last session's state (with a
// clip), through JUCE's own PropertiesFile.
void writeRealSettings (const juce::File& file)
{
    paxtest::CaptureRig rig (false);
    brovik::BrovikPaxProcessor::CaptureInfo info;
    rig.loadClip (96000, info, 1000, 50000);
    const auto state = paxtest::save (*rig.processor);

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile settings (file, options);
    // PropertiesFile writes a value that parses as XML as a child element of its VALUE, so the
    // real file has elements nested below the top level and the check has to let them through.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", "ALSA");
    setup.setAttribute ("audioOutputDeviceName", "default");
    settings.setValue ("audioSetup", &setup);
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.setValue ("shouldMuteInput", true);
    // A fatal assertion leaves only this helper, not the test calling it. If the save fails, the
    // caller goes on and stops at its own read of the file.
    ASSERT_TRUE (settings.save());
}
} // namespace

TEST_F (SettingsFile, TheStandalonesOwnSettingsAndNoFilePassUntouched)
{
    // No file exists yet. An empty string is the answer for nothing moved, both here and for the
    // intact file below.
    EXPECT_EQ (brovik::settings::moveAsideIfDamaged (file()), juce::String());
    writeRealSettings (file());
    juce::MemoryBlock before;
    ASSERT_TRUE (file().loadFileAsData (before));
    EXPECT_EQ (brovik::settings::moveAsideIfDamaged (file()), juce::String());
    juce::MemoryBlock after;
    ASSERT_TRUE (file().loadFileAsData (after));
    EXPECT_TRUE (before == after);
    EXPECT_FALSE (aside().exists());
}

TEST_F (SettingsFile, WhatJucesParserCannotReadSafelyIsMovedAsideWithAMessage)
{
    // Opening and closing tags balance, so nested (2) gives two a elements inside PROPERTIES and
    // the text stays well-formed. Depth is the only thing unusual about it.
    const auto nested = [] (int levels)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>";
        for (int i = 0; i < levels; ++i)
            text += "<a>";
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return text + "</PROPERTIES>\n";
    };
    // JUCE's base64 text starts with the decoded size in decimal and a dot. The last two cases
    // therefore declare a size that has nothing to do with the four characters after it, while the
    // XML around them is well-formed.
    const auto withState = [] (const std::string& value)
    { return "<PROPERTIES><VALUE name=\"filterState\" val=\"" + value + "\"/></PROPERTIES>"; };
    const std::pair<const char*, std::string> cases[] = {
        { "nested 200,000 deep", nested (200000) },
        { "a processing instruction inside an element", "<PROPERTIES><? ?>x</PROPERTIES>" },
        { "cut off", "<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"1\"" },
        { "not XML", "\x01\x02junk\xff" },
        { "a state declaring two gigabytes", withState ("2000000000.AAAA") },
        { "a state declaring a negative size", withState ("-1.AAAA") },
    };
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        // Clears the previous case's result, so the file found below was moved by this case.
        aside().deleteFile();
        ASSERT_TRUE (file().replaceWithData (text.data(), text.size()));
        const auto message = brovik::settings::moveAsideIfDamaged (file());
        EXPECT_TRUE (message.contains (aside().getFullPathName())) << message;
        EXPECT_FALSE (file().exists());
        juce::MemoryBlock moved;
        ASSERT_TRUE (aside().loadFileAsData (moved));
        // Moving must keep the damaged bytes exactly, so that nothing the user had is lost.
        EXPECT_TRUE (moved == juce::MemoryBlock (text.data(), text.size()));
    }

    // Larger than any settings the Standalone writes (sparse: it costs nothing to make).
    aside().deleteFile();
    ASSERT_TRUE (file().replaceWithText ("<PROPERTIES/>"));
    // truncate needs an existing file, hence the write before it. It extends that file to 200 ×
    // 1,048,576 = 209,715,200 bytes, the added part reading as zeros, and the message has to name
    // the size.
    ASSERT_EQ (truncate (file().getFullPathName().toRawUTF8(), (off_t) 200 << 20), 0);
    EXPECT_TRUE (brovik::settings::moveAsideIfDamaged (file()).contains ("200 MB"));
    EXPECT_TRUE (aside().existsAsFile());
}

TEST (StandaloneSettings, AreWhereJucesStandaloneKeepsThem)
{
    EXPECT_EQ (brovik::settings::standaloneFile ("Brovik Pax Free"),
               juce::File ("~/.config").getChildFile ("Brovik Pax Free.settings"));
}

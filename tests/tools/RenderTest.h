#pragma once
// A folder of its own for each renderer test, with a short mono voice in it.

#include "AudioFiles.h"
#include "RenderProcess.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace paxtest
{
class RenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = uniqueTempFolder ("pax-render-test");
        input = dir.getChildFile ("in.wav");
        ASSERT_TRUE (writeWav (input, testAudio (1, 24000, 48000.0), 48000.0));
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::String path (const char* name) const { return dir.getChildFile (name).getFullPathName(); }
    juce::String in() const { return input.getFullPathName(); }

    // The temporary files left in the folder (there should be none).
    int partialFiles() const
    {
        return dir.findChildFiles (juce::File::findFiles, true, "*.partial", juce::File::FollowSymlinks::no).size();
    }

    juce::File dir, input;
};
} // namespace paxtest

#pragma once
// Which files a batch renders and where each output goes: every IN that is a file gives
// DIR/NAME.wav; a folder gives its WAV, AIFF and FLAC files (sub-folders too, hidden ones and
// DIR itself skipped) as DIR/SUB/NAME.wav. Two inputs that would write one output are a bad
// command line, found before anything renders.

#include <juce_core/juce_core.h>

#include <vector>

namespace paxrender
{
struct Work
{
    juce::String input, output;
};

// Fills `works` in a stable order (arguments in order, each folder sorted by path) and creates
// DIR. On failure returns false with `error` set (exit status 2). `notes`: folders that held
// no audio files.
bool planBatch (const juce::StringArray& inputs, const juce::String& outDir, std::vector<Work>& works,
                juce::String& error, juce::StringArray& notes);

// The folder of `path` (a batch's sub-folder of DIR) is created if missing.
bool ensureParentFolder (const juce::String& path, juce::String& error);
} // namespace paxrender

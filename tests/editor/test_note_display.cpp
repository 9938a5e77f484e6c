#include "editor/NoteDisplay.h"

#include "plugin/Processor.h"

#include <gtest/gtest.h>

using brovik::NoteDisplay;

TEST (NoteDisplay, NamesNotesWithOctaves)
{
    const std::pair<float, const char*> cases[] = {
        { 60.0f, "C4" }, { 69.4f, "A4" }, { 21.0f, "A0" }, { 11.0f, "B-1" }, { 0.0f, "C-1" },
        { -1.0f, "B-2" }, { -12.0f, "C-2" }, { -13.0f, "B-3" }, { 59.6f, "C4" }, { 127.0f, "G9" },
    };
    for (const auto& [note, text] : cases)
        EXPECT_EQ (NoteDisplay::noteText (note), juce::String (text)) << note;
}

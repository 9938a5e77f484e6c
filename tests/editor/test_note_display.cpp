/*
 * Checks how detected notes become the texts and marker positions on the display. Each update
 * brings a voiced flag, an input and an output note and a time in milliseconds; the display
 * smooths the notes, and its texts are then read from that state. Updates therefore build on one
 * another, and their order matters. The mode line is different: it comes from the processor's
 * parameters and held MIDI note.
 */
#include "editor/NoteDisplay.h"
#include "editor/StatusLine.h"

#include "plugin/Processor.h"

#include <gtest/gtest.h>

using brovik::NoteDisplay;

// The note is rounded first, then split into octaves of twelve with 60 as C4. For 69.4 that is 69,
// five twelves and 9 over: A, octave 5 - 1 = 4. Below zero the division has to round down: -1 is B
// in octave -2, where cutting towards zero would give -1.
TEST (NoteDisplay, NamesNotesWithOctaves)
{
    const std::pair<float, const char*> cases[] = {
        { 60.0f, "C4" },  { 69.4f, "A4" },   { 21.0f, "A0" },   { 11.0f, "B-1" }, { 0.0f, "C-1" },
        { -1.0f, "B-2" }, { -12.0f, "C-2" }, { -13.0f, "B-3" }, { 59.6f, "C4" },  { 127.0f, "G9" },
    };
    for (const auto& [note, text] : cases)
        EXPECT_EQ (NoteDisplay::noteText (note), juce::String (text)) << note;
}

namespace
{
struct NoteDisplayTest : ::testing::Test
{
    void setParam (const juce::String& id, float plain)
    {
        auto* p = processor.apvts.getParameter (id);
        // The parameter takes its value scaled to 0 to 1, so the plain value is converted first.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // Declared before the display, which holds a pointer to it, so it is built first and destroyed
    // last.
    brovik::BrovikPaxProcessor processor;
    NoteDisplay display{ &processor };
};

TEST_F (NoteDisplayTest, JumpsAboveOneAndAHalfSemitonesAndOtherwiseSlides)
{
    display.update (true, 60.0f, 62.0f, 100);
    EXPECT_FLOAT_EQ (display.shownIn, 60.0f); // the first voiced block is taken directly
    EXPECT_FLOAT_EQ (display.shownOut, 62.0f);

    // The input slides: 60 + 0.45 * 1 = 60.45. The output is 12 semitones away and jumps.
    display.update (true, 61.0f, 74.0f, 133);
    EXPECT_FLOAT_EQ (display.shownIn, 60.45f); // 45 % of the 1 semitone step
    EXPECT_FLOAT_EQ (display.shownOut, 74.0f); // an octave: at once
    display.update (true, 61.0f, 74.0f, 166);
    EXPECT_NEAR (display.shownIn, 60.45f + 0.45f * 0.55f, 1e-5f);

    display.update (true, 62.6f, 74.0f, 200); // 1.6 semitones away: jumps
    EXPECT_FLOAT_EQ (display.shownIn, 62.6f);
}

TEST_F (NoteDisplayTest, FallsBackToDashesAfter450MsWithoutVoice)
{
    EXPECT_EQ (display.inputText(), juce::String::fromUTF8 ("\xe2\x80\x94"));
    display.update (true, 69.0f, 69.0f, 0xFFFFFF00u); // close to the counter's wrap
    EXPECT_TRUE (display.active);
    // The sum wraps past zero to 194, yet the unsigned difference is still 450. Exactly 450 ms
    // keeps the note; 451 drops it.
    display.update (false, 0.0f, 0.0f, 0xFFFFFF00u + 450u);
    EXPECT_TRUE (display.active);
    display.update (false, 0.0f, 0.0f, 0xFFFFFF00u + 451u);
    EXPECT_FALSE (display.active);
    EXPECT_EQ (display.outputText(), juce::String::fromUTF8 ("\xe2\x80\x94"));
    EXPECT_FLOAT_EQ (display.shownIn, 69.0f); // kept, only not shown

    display.update (true, 50.0f, 50.2f, 10); // the next note is taken over directly
    EXPECT_FLOAT_EQ (display.shownIn, 50.0f);
    EXPECT_EQ (display.outputText(), "D3");
}

TEST_F (NoteDisplayTest, CentsTextAroundTheNearestNote)
{
    const std::pair<float, const char*> cases[] = {
        { 60.4f, "C4 +40\xc2\xa2" },  { 59.6f, "C4 -40\xc2\xa2" }, { 69.12f, "A4 +12\xc2\xa2" },
        { 48.93f, "C#3 -7\xc2\xa2" }, { 40.0f, "E2 +0\xc2\xa2" },
    };
    for (const auto& [note, text] : cases)
    {
        // Makes the next note count as a first one. Otherwise 59.6 would slide from 60.4, only 0.8
        // away, and show the wrong cents.
        display.active = false;
        display.update (true, note, note, 0);
        EXPECT_EQ (display.inputText(), juce::String::fromUTF8 (text)) << note;
    }
}

// The offset is the distance to the nearest note, and a tie goes to the upper one: 60.5 counts
// from 61 and gives -0.5.
TEST_F (NoteDisplayTest, MarkersStayInsideTheMeter)
{
    const std::pair<float, float> cases[] = { { 60.0f, 0.0f },  { 60.25f, 0.25f }, { 59.75f, -0.25f },
                                              { 60.5f, -0.5f }, { 60.49f, 0.49f }, { 1e9f, 0.0f } };
    for (const auto& [note, offset] : cases)
    {
        const float e = NoteDisplay::meterOffset (note);
        EXPECT_NEAR (e, offset, 1e-4f) << note;
        EXPECT_LE (std::abs (e), 0.5f);
    }
}

TEST_F (NoteDisplayTest, ModeLineForEachMode)
{
    struct Case
    {
        std::vector<std::pair<juce::String, float>> params;
        // -1 stands for no held note.
        int held;
        juce::String line;
        bool lit;
    };
    const Case cases[] = {
        { { { pids::mode, 0 }, { pids::pitch, 0 }, { pids::formant, 0 } },
          -1,
          "0 ST" + brovik::dot + "FORMANT 0.0",
          false },
        { { { pids::formant, 0.1f } }, -1, "0 ST" + brovik::dot + "FORMANT +0.1", false },
        { { { pids::pitch, 3 }, { pids::formant, 1.5f } }, -1, "+3 ST" + brovik::dot + "FORMANT +1.5", false },
        { { { pids::pitch, -12 }, { pids::formant, -2.3f } }, -1, "-12 ST" + brovik::dot + "FORMANT -2.3", false },
        { { { pids::mode, 1 }, { pids::key, 9 }, { pids::scale, 5 } }, -1, "A MIN. PENTA", false },
        { { { pids::mode, 2 }, { pids::robotNote, 48 } }, -1, "ROBOT C3", false },
        { { { pids::mode, 3 } }, -1, "WAITING FOR MIDI NOTES", false },
        { { { pids::mode, 3 } }, 61, "MIDI C#4", true },
    };
    // All rows run on one processor, so a row sets only what it changes. The second relies on mode
    // and pitch from the first, so reordering rows can break them.
    for (const auto& c : cases)
    {
        for (const auto& [id, value] : c.params)
            setParam (id, value);
        processor.heldMidiNote = c.held;
        EXPECT_EQ (display.modeLine(), c.line);
        EXPECT_EQ (display.modeLineLit(), c.lit) << c.line;
    }
}
} // namespace

// The melody as a standard MIDI file, read back with JUCE's own reader: type 0, 480 ticks per
// quarter, the tempo and time signature given, every note at the tick its clip sample falls
// on; and the file writer that never replaces what is there.

#include "clip/MidiFileOut.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

namespace melody = brovik::melody;

namespace
{
melody::Note note (int64_t start, int64_t end, int key, int velocity)
{
    melody::Note n;
    n.start = start;
    n.end = end;
    n.note = key;
    n.velocity = velocity;
    return n;
}

juce::MidiFile readBack (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (in));
    return file;
}
} // namespace

TEST (MidiFileOut, ReadsBackWithItsTempoMeterAndNotePositions)
{
    // 90 bpm, 3/4, the clip starting half-way through the third beat of bar 3 (quarter 8.5).
    melody::MidiTiming timing;
    timing.sampleRate = 48000.0;
    timing.bpm = 90.0;
    timing.timeSigNumerator = 3;
    timing.timeSigDenominator = 4;
    timing.quarterAtClipStart = 8.5;
    const std::vector<melody::Note> notes{ note (48000, 72000, 60, 90), note (72000, 96000, 64, 70),
                                           note (120000, 121000, 67, 127) };
    const auto bytes = melody::midiFileBytes (notes, timing);
    ASSERT_GT (bytes.getSize(), 14u);
    const auto* raw = static_cast<const uint8_t*> (bytes.getData());
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) raw, 4), "MThd");
    EXPECT_EQ (raw[8] * 256 + raw[9], 0);   // type 0
    EXPECT_EQ (raw[10] * 256 + raw[11], 1); // one track

    const auto file = readBack (bytes);
    EXPECT_EQ (file.getTimeFormat(), 480);
    ASSERT_EQ (file.getNumTracks(), 1);
    juce::MidiMessageSequence tempos, meters;
    file.findAllTempoEvents (tempos);
    file.findAllTimeSigEvents (meters);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 60.0 / 90.0, 1e-6);
    ASSERT_EQ (meters.getNumEvents(), 1);
    int num = 0, den = 0;
    meters.getEventPointer (0)->message.getTimeSignatureInfo (num, den);
    EXPECT_EQ (num, 3);
    EXPECT_EQ (den, 4);

    // Sample s lies at quarter 8.5 + s / 48000 * 1.5.
    struct Expected
    {
        int key, velocity;
        double on, off;
    };
    const Expected expected[] = { { 60, 90, 4800, 5160 }, { 64, 70, 5160, 5520 }, { 67, 127, 5880, 5895 } };
    const auto* track = file.getTrack (0);
    std::vector<std::pair<double, juce::MidiMessage>> ons, offs;
    for (const auto* e : *track)
    {
        if (e->message.isNoteOn())
            ons.emplace_back (e->message.getTimeStamp(), e->message);
        else if (e->message.isNoteOff())
            offs.emplace_back (e->message.getTimeStamp(), e->message);
    }
    ASSERT_EQ (ons.size(), 3u);
    ASSERT_EQ (offs.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (ons[i].second.getNoteNumber(), expected[i].key);
        EXPECT_EQ (ons[i].second.getVelocity(), expected[i].velocity);
        EXPECT_EQ (ons[i].second.getChannel(), 1);
        EXPECT_DOUBLE_EQ (ons[i].first, expected[i].on);
        EXPECT_DOUBLE_EQ (offs[i].first, expected[i].off);
        EXPECT_EQ (offs[i].second.getNoteNumber(), expected[i].key);
    }
    // Where one note ends as the next begins, the end comes first.
    int endAt = -1, startAt = -1;
    for (int i = 0; i < track->getNumEvents(); ++i)
    {
        const auto& m = track->getEventPointer (i)->message;
        if (m.getTimeStamp() == 5160.0 && m.isNoteOff())
            endAt = i;
        if (m.getTimeStamp() == 5160.0 && m.isNoteOn())
            startAt = i;
    }
    EXPECT_LT (endAt, startAt);

    // In seconds the first note sounds 10 quarters in at 90 bpm.
    auto seconds = file;
    seconds.convertTimestampTicksToSeconds();
    for (const auto* e : *seconds.getTrack (0))
        if (e->message.isNoteOn())
        {
            EXPECT_NEAR (e->message.getTimeStamp(), 10.0 * 60.0 / 90.0, 1e-5); // the tempo is whole microseconds
            break;
        }
}

TEST (MidiFileOut, OddTimingsStillMakeAPlayableFile)
{
    // Notes before the file's start begin at its start; a note too short for a tick keeps one;
    // an absurd tempo and meter are limited; no notes still make a file to read.
    melody::MidiTiming timing;
    timing.bpm = 5000.0;
    timing.timeSigNumerator = 0;
    timing.timeSigDenominator = 6;
    timing.quarterAtClipStart = -4.0;
    const auto file =
        readBack (melody::midiFileBytes ({ note (0, 10, 60, 100), note (20000, 20001, 62, 100) }, timing));
    juce::MidiMessageSequence tempos, meters;
    file.findAllTempoEvents (tempos);
    file.findAllTimeSigEvents (meters);
    EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 60.0 / 400.0, 1e-6);
    int num = 0, den = 0;
    meters.getEventPointer (0)->message.getTimeSignatureInfo (num, den);
    EXPECT_EQ (num, 1);
    EXPECT_EQ (den, 4);
    std::vector<double> on, off;
    for (const auto* e : *file.getTrack (0))
    {
        if (e->message.isNoteOn())
            on.push_back (e->message.getTimeStamp());
        if (e->message.isNoteOff())
            off.push_back (e->message.getTimeStamp());
    }
    ASSERT_EQ (on.size(), 2u);
    EXPECT_EQ (on[0], 0.0);
    EXPECT_EQ (off[0], 1.0);
    EXPECT_EQ (off[1] - on[1], 1.0);

    const auto empty = readBack (melody::midiFileBytes ({}, timing));
    ASSERT_EQ (empty.getNumTracks(), 1);
    for (const auto* e : *empty.getTrack (0))
        EXPECT_FALSE (e->message.isNoteOnOrOff());
}

TEST (MidiFileOut, WritesOnlyNewFiles)
{
    const auto dir = paxtest::uniqueTempFolder ("pax_midi");
    const auto bytes = melody::midiFileBytes ({ note (0, 4800, 60, 100) }, {});
    const auto target = dir.getChildFile ("take.mid");
    ASSERT_TRUE (melody::writeNewFile (target, bytes));
    EXPECT_EQ (target.getSize(), (juce::int64) bytes.getSize());

    // An existing file is left alone, and so is a folder nothing can be written to.
    ASSERT_TRUE (target.replaceWithText ("mine"));
    EXPECT_FALSE (melody::writeNewFile (target, bytes));
    EXPECT_EQ (target.loadFileAsString(), "mine");
    const auto locked = dir.getChildFile ("locked");
    locked.createDirectory();
    locked.setReadOnly (true);
    const auto inLocked = locked.getChildFile ("take.mid");
    if (::geteuid() != 0) // root writes anywhere
    {
        EXPECT_FALSE (melody::writeNewFile (inLocked, bytes));
        EXPECT_FALSE (inLocked.exists());
    }
    EXPECT_FALSE (melody::writeNewFile (dir.getChildFile ("empty.mid"), {}));
    EXPECT_FALSE (dir.getChildFile ("empty.mid").exists());
    locked.setReadOnly (false);
    dir.deleteRecursively();
}

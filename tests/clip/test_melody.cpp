// The melody of a sung take: notes transcribed from generated phrases whose notes are known
// (the race's two voices with vibrato, slides and breaths, at 44.1 and 48 kHz), scored note by
// note, and the segmentation rules on tracks made by hand.

#include "clip/Melody.h"

#include "NoteScore.h"
#include "SungVoices.h"

#include <gtest/gtest.h>

#include <cmath>

namespace melody = brovik::melody;
using paxtest::TimedNote;

namespace
{
// The truth to score against, in the same form that timed() gives the transcription.
std::vector<TimedNote> notesSung (const std::vector<race::Segment>& melody, double rate)
{
    std::vector<TimedNote> out;
    for (const auto& n : race::sungNotes (melody, rate))
        out.push_back ({ n.start, n.end, n.note });
    return out;
}

// Sample positions become seconds, so sample 24000 at 48 kHz is 0.5, and one scoring serves both
// rates.
std::vector<TimedNote> timed (const std::vector<melody::Note>& notes, double rate)
{
    std::vector<TimedNote> out;
    for (const auto& n : notes)
        out.push_back ({ (double) n.start / rate, (double) n.end / rate, n.note });
    return out;
}

struct Phrase
{
    bool female;
    double rate;
};

class RacePhrases : public ::testing::TestWithParam<Phrase>
{
};

TEST_P (RacePhrases, AreTranscribedNoteForNote)
{
    const auto [female, rate] = GetParam();
    const auto clip = female ? race::femaleVoice (rate) : race::maleVoice (rate);
    const auto sung = notesSung (female ? race::femaleMelody() : race::maleMelody(), rate);
    const auto t = melody::transcribe (clip.samples.data(), nullptr, (int64_t) clip.samples.size(), rate);
    const auto found = timed (t.notes, rate);
    const auto score = paxtest::scoreNotes (sung, found);
    // The F measure falls for missed notes as well as for invented ones, so transcribing too much
    // can't make up for gaps.
    EXPECT_GE (score.fMeasure(), 0.95) << paxtest::describeNotes (sung, found);
    std::printf ("%s %.1f kHz: F %.3f (%d of %d sung, %d transcribed)\n", clip.name.c_str(), rate / 1000.0,
                 score.fMeasure(), score.found, score.sung, score.transcribed);
    // The 1e-9 absorbs the rounding of the division, so a note of exactly the shortest length
    // passes.
    for (const auto& n : t.notes)
        EXPECT_GE ((double) (n.end - n.start) / rate, melody::kShortestNoteSeconds - 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Voices, RacePhrases,
                          ::testing::Values (Phrase{ false, 44100.0 }, Phrase{ false, 48000.0 },
                                             Phrase{ true, 44100.0 }, Phrase{ true, 48000.0 }));

// A track drawn by hand, 2 ms per frame: held notes (with vibrato), slides and gaps.
struct TrackDrawing
{
    // 96 samples at 48 kHz are the 2 ms that frames() and the steps of t assume; change one of
    // them alone and every time in the drawing is off.
    melody::PitchTrack track{ 48000.0, 96, 0, {} };
    double t = 0.0;

    // Rounded, not truncated, so that a quotient landing a hair under a whole number does not lose
    // a frame.
    size_t frames (double seconds) const { return (size_t) std::lround (seconds / 0.002); }
    // The vibrato runs at 5.5 Hz on the drawing's own clock, so its phase carries on from whatever
    // was drawn before. A depth of 45 cents round 62.45 swings from 62.0 to 62.9, nearer to 63 at
    // the top.
    TrackDrawing& held (double note, double seconds, double vibratoCents = 0.0)
    {
        for (size_t i = 0, n = frames (seconds); i < n; ++i, t += 0.002)
            track.note.push_back ((float) (note + 0.01 * vibratoCents * std::sin (2.0 * 3.14159265 * 5.5 * t)));
        return *this;
    }
    // The last frame stops one step short of the target, so a held note that follows supplies the
    // target itself and no frame is doubled.
    TrackDrawing& slide (double from, double to, double seconds)
    {
        for (size_t i = 0, n = frames (seconds); i < n; ++i, t += 0.002)
            track.note.push_back ((float) (from + (to - from) * (double) i / (double) n));
        return *this;
    }
    // A note value of 0 marks a frame without voice; the clock still advances.
    TrackDrawing& gap (double seconds)
    {
        for (size_t i = 0, n = frames (seconds); i < n; ++i, t += 0.002)
            track.note.push_back (0.0f);
        return *this;
    }
};

TEST (Segmentation, FollowsTheNoteRules)
{
    struct Case
    {
        const char* what;
        // Held by value: the drawing calls return a reference to a temporary, which is copied into
        // the case before it ends.
        TrackDrawing drawing;
        std::vector<int> notes;
    };
    // Several cases come in pairs that enclose a limit: a step of 60 ms counts but one of 25 ms
    // does not, and a gap of 20 ms is bridged while 60 ms splits the note. In the last two, 67.55
    // is 0.55 from 67 and 0.45 from 68, both under 0.62, so the semitone reached first stays;
    // plain rounding would give 68 both times.
    Case cases[] = {
        { "vibrato of 45 cents round 62.45 stays one note", TrackDrawing().held (62.45, 1.0, 45), { 62 } },
        { "a slow slide between held notes gives those two",
          TrackDrawing().held (50, 0.6).slide (50, 47.1, 0.4).held (47.1, 0.6),
          { 50, 47 } },
        { "a fast wide slide gives its two ends",
          TrackDrawing().held (55, 0.5).slide (55, 76, 0.9).held (76, 0.5, 35),
          { 55, 76 } },
        { "a scoop into a note is part of it", TrackDrawing().slide (58, 60, 0.08).held (60, 0.5), { 60 } },
        { "a fall off its end too", TrackDrawing().held (67, 0.5, 30).slide (67, 63, 0.1), { 67 } },
        { "a step held for 60 ms is a note",
          TrackDrawing().held (60, 0.3).held (62, 0.06).held (60, 0.3),
          { 60, 62, 60 } },
        { "a 25 ms flick is not", TrackDrawing().held (60, 0.3).held (62, 0.025).held (60, 0.3), { 60 } },
        { "an octave slip of 20 ms is not", TrackDrawing().held (57, 0.3).held (69, 0.02).held (57, 0.3), { 57 } },
        { "a 20 ms dropout is bridged", TrackDrawing().held (60, 0.3).gap (0.02).held (60, 0.3), { 60 } },
        { "a 60 ms breath ends the note", TrackDrawing().held (60, 0.3).gap (0.06).held (60, 0.3), { 60, 60 } },
        { "30 ms of voice alone is no note", TrackDrawing().gap (0.1).held (64, 0.03).gap (0.1), {} },
        { "repeated steps of a run",
          TrackDrawing().held (60, 0.1).held (62, 0.1).held (64, 0.1).held (65, 0.1).held (67, 0.3),
          { 60, 62, 64, 65, 67 } },
        { "a vibrato of a semitone each way stays one note", TrackDrawing().held (64.2, 1.0, 100), { 64 } },
        { "a fall into a short last note leaves it its own pitch",
          TrackDrawing().held (64, 0.3).slide (64, 55, 0.05).held (55, 0.05),
          { 64, 55 } },
        { "a turn within a note leaves its pitch",
          TrackDrawing().held (62, 0.08).slide (62, 64.5, 0.05).slide (64.5, 62, 0.05).held (62, 0.1),
          { 62 } },
        // Between two semitones, the one hard tune holds: it stays on a semitone until the voice
        // is 0.62 from it, so the way the voice comes decides.
        { "sung between semitones, come to from below",
          TrackDrawing().slide (65, 67.55, 0.1).held (67.55, 0.5),
          { 67 } },
        { "sung between semitones, come to from above",
          TrackDrawing().slide (70, 67.55, 0.1).held (67.55, 0.5),
          { 68 } },
    };
    for (auto& c : cases)
    {
        const auto notes = melody::segment (c.drawing.track);
        std::vector<int> got;
        for (const auto& n : notes)
        {
            got.push_back (n.note);
            // 0.04 s at 48 kHz is 1920 samples, or 20 frames of the drawing.
            EXPECT_GE (n.end - n.start, (int64_t) (0.04 * 48000)) << c.what;
        }
        EXPECT_EQ (got, c.notes) << c.what;
    }

    // Where the notes meet and how far the voice sat from its semitone.
    const auto vibrato = melody::segment (TrackDrawing().held (62.45, 1.0, 45).track);
    ASSERT_EQ (vibrato.size(), 1u);
    // The offset is measured from the note's own semitone, 62.45 - 62 = 45 cents, and the vibrato
    // has to average out of it.
    EXPECT_NEAR (vibrato[0].cents, 45.0f, 5.0f);
    const auto slow = melody::segment (TrackDrawing().held (50, 0.6).slide (50, 47.1, 0.4).held (47.1, 0.6).track);
    // The border lies halfway between 50 and 47, at 48.5. The slide covers 2.9 semitones, so it
    // gets there after 1.5 / 2.9, about 0.52 of its length, which puts the border near 0.81 s.
    ASSERT_EQ (slow.size(), 2u);
    // The slide passes 48.5 after 0.52 of its 0.4 s.
    EXPECT_NEAR ((double) slow[1].start / 48000.0, 0.6 + 0.52 * 0.4, 0.01);
    // The slide is shared out between the two notes without a gap or an overlap.
    EXPECT_EQ (slow[0].end, slow[1].start);
    // 0.6 + 0.4 + 0.6 s: the last note lasts to the end of the track, with no unvoiced frame to
    // close it.
    EXPECT_NEAR ((double) slow[1].end / 48000.0, 1.6, 0.01);
}
} // namespace

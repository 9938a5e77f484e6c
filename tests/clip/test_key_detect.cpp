// Key detection: sung melodies generated in all 24 major and minor keys and the race's two
// phrases moved into every key, each transcribed from its audio first; then the scale choice
// and the "too few notes" answer on note lists made by hand.

#include "clip/KeyDetect.h"

#include "SungVoices.h"

#include <cmath>

#include <gtest/gtest.h>

namespace melody = brovik::melody;

namespace
{
// Scale steps (semitones above the tonic) and lengths of a tune that opens and closes on its
// tonic, sung with a little vibrato, a slide now and then and breaths between its phrases.
struct Tune
{
    std::vector<int> steps;
    std::vector<double> seconds;
};

const Tune kMajorTune{ { 0, 4, 7, 4, 5, 2, -1, 0, 99, 4, 5, 7, 9, 7, 5, 4, 2, 99, 0, 2, 4, 0, 7, 5, 4, 2, 0 },
                       { 0.5, 0.3, 0.5, 0.3, 0.4, 0.3, 0.3, 0.8, 0.2, 0.3, 0.3, 0.5, 0.4, 0.4,
                         0.3, 0.3, 0.6, 0.2, 0.4, 0.3, 0.3, 0.4, 0.5, 0.3, 0.3, 0.3, 1.2 } };
const Tune kMinorTune{ { 0, 3, 7, 3, 5, 2, 0, 99, 3, 5, 7, 8, 7, 5, 3, 2, 99, 0, 2, 3, 0, 7, 5, 3, 2, 0 },
                       { 0.5, 0.3, 0.5, 0.3, 0.4, 0.3, 0.8, 0.2, 0.3, 0.3, 0.5, 0.4, 0.4,
                         0.3, 0.3, 0.6, 0.2, 0.4, 0.3, 0.3, 0.4, 0.5, 0.3, 0.3, 0.3, 1.2 } };

// The tune sung with its tonic at `tonicNote`: held notes with vibrato, every third change a
// 60 ms slide, 99 a breath.
race::Clip sing (const Tune& tune, double tonicNote, double rate)
{
    std::vector<race::Segment> melody{ { 0.2, 0, 0 } };
    double previous = 0.0;
    for (size_t i = 0; i < tune.steps.size(); ++i)
    {
        if (tune.steps[i] == 99)
        {
            melody.push_back ({ tune.seconds[i], 0, 0 });
            previous = 0.0;
            continue;
        }
        const double note = tonicNote + tune.steps[i];
        double length = tune.seconds[i];
        if (previous > 0.0 && i % 3 == 0)
        {
            melody.push_back ({ 0.06, previous, note, 0, 0, race::Vowel::a });
            length -= 0.06;
        }
        melody.push_back ({ length, note, note, 5.5, 30, i % 2 == 0 ? race::Vowel::a : race::Vowel::o });
        previous = note;
    }
    melody.push_back ({ 0.2, 0, 0 });
    return race::renderVoice ("tune", melody, tonicNote >= 57.0, rate);
}

melody::KeyGuess keyOfAudio (const race::Clip& clip)
{
    const auto t = melody::transcribe (clip.samples.data(), nullptr, (int64_t) clip.samples.size(), clip.rate);
    return melody::detectKey (t.notes);
}

// Notes of the given lengths (seconds at 1 kHz) on the given MIDI notes, one after another.
std::vector<melody::Note> notes (const std::vector<std::pair<int, double>>& list)
{
    std::vector<melody::Note> out;
    int64_t t = 0;
    for (const auto& [note, seconds] : list)
    {
        melody::Note n;
        n.start = t;
        n.end = t + (int64_t) (seconds * 1000.0);
        n.note = note;
        t = n.end;
        out.push_back (n);
    }
    return out;
}
} // namespace

// The key does not depend on the sample rate; a low one keeps the additive voice quick to make.
constexpr double kRate = 22050.0;

TEST (KeyDetect, SungTunesInAllTwentyFourKeys)
{
    int right = 0;
    std::string wrong;
    for (const bool minor : { false, true })
        for (int key = 0; key < 12; ++key)
        {
            // Tonics from F#2 to F3 for the lower voice, ranges a singer can reach.
            const double tonic = 48.0 + ((key + 6) % 12) - 6 + (key % 2 == 0 ? 0 : 12);
            const auto guess = keyOfAudio (sing (minor ? kMinorTune : kMajorTune, tonic, kRate));
            const bool ok = guess.found && guess.key == key && guess.minor == minor && guess.scale == (minor ? 2 : 1);
            right += ok ? 1 : 0;
            if (!ok)
                wrong += melody::keyName (key) + (minor ? " minor" : " major") + " read as "
                         + melody::keyName (guess.key) + (guess.minor ? " minor" : " major") + " scale "
                         + std::to_string (guess.scale) + "; ";
            std::printf ("%s %s: confidence %.2f, coverage %.2f\n", melody::keyName (key).c_str(),
                         minor ? "minor" : "major", guess.confidence, guess.coverage);
        }
    EXPECT_GE (right, 23) << wrong;
    std::printf ("right in %d of 24 keys\n", right);
}

class RacePhraseKeys : public ::testing::TestWithParam<bool>
{
};

TEST_P (RacePhraseKeys, AreFoundInEveryKey)
{
    // What the sung notes themselves say, before any audio: the key the transcription must find.
    {
        const bool female = GetParam();
        std::vector<melody::Note> truth;
        {
            const auto segments = female ? race::femaleMelody() : race::maleMelody();
            int64_t t = 0;
            for (const auto& s : segments)
            {
                const auto len = (int64_t) std::lround (s.seconds * 1000.0);
                if (s.startNote > 0.0 && s.startNote == s.endNote)
                {
                    melody::Note n;
                    n.start = t;
                    n.end = t + len;
                    n.note = (int) std::lround (s.startNote);
                    truth.push_back (n);
                }
                t += len;
            }
        }
        const auto expected = melody::detectKey (truth);
        ASSERT_TRUE (expected.found);
        std::printf ("%s phrase: %s %s, scale %d\n", female ? "female" : "male", melody::keyName (expected.key).c_str(),
                     expected.minor ? "minor" : "major", expected.scale);
        // Twelve neighbouring shifts reach every key; these keep both voices inside the range the
        // engine's detector follows (the male phrase moved down five sings 73 Hz, the female one
        // moved up two 740 Hz with vibrato: stretches of either go unheard).
        for (int shift = female ? -11 : -3; shift <= (female ? 0 : 8); ++shift)
        {
            const auto clip = female ? race::femaleVoice (kRate, shift) : race::maleVoice (kRate, shift);
            const auto guess = keyOfAudio (clip);
            EXPECT_TRUE (guess.found);
            EXPECT_EQ (guess.key, ((expected.key + shift) % 12 + 12) % 12) << clip.name << " moved " << shift;
            EXPECT_EQ (guess.minor, expected.minor) << clip.name << " moved " << shift;
            EXPECT_EQ (guess.scale, expected.scale) << clip.name << " moved " << shift;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (MaleAndFemale, RacePhraseKeys, ::testing::Values (false, true));

TEST (KeyDetect, ScaleIsTheSimplestThatCoversTheTake)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, double>> sung;
        int key;
        bool minor;
        int scale;
    };
    const Case cases[] = {
        { "C major on its pentatonic notes only",
          { { 60, 1 }, { 62, .5 }, { 64, .5 }, { 67, 1 }, { 69, .5 }, { 64, .5 }, { 62, .5 }, { 60, 1.5 } },
          0,
          false,
          4 },
        { "C major with F and B",
          { { 60, 1 },
            { 62, .5 },
            { 64, .5 },
            { 65, .5 },
            { 67, 1 },
            { 71, .5 },
            { 72, .5 },
            { 67, .5 },
            { 64, .5 },
            { 60, 1.5 } },
          0,
          false,
          1 },
        { "A minor, natural",
          { { 57, 1 },
            { 60, .5 },
            { 64, .5 },
            { 65, .5 },
            { 64, .5 },
            { 62, .5 },
            { 60, .5 },
            { 59, .5 },
            { 57, 1.5 } },
          9,
          true,
          2 },
        { "A minor with its leading tone",
          { { 57, 1 },
            { 60, .5 },
            { 64, .5 },
            { 65, .5 },
            { 64, .5 },
            { 68, .6 },
            { 69, 1 },
            { 62, .4 },
            { 60, .5 },
            { 59, .5 },
            { 57, 1.5 } },
          9,
          true,
          3 },
        { "A blues",
          { { 57, 1 },
            { 60, .5 },
            { 62, .5 },
            { 63, .5 },
            { 64, .8 },
            { 67, .5 },
            { 64, .5 },
            { 63, .3 },
            { 62, .3 },
            { 60, .5 },
            { 57, 1.5 } },
          9,
          true,
          6 },
        { "a chromatic wander in C",
          { { 60, 1 },
            { 61, .5 },
            { 62, .5 },
            { 63, .5 },
            { 64, .5 },
            { 66, .5 },
            { 68, .5 },
            { 70, .5 },
            { 67, .5 },
            { 60, 1 } },
          0,
          false,
          0 },
    };
    for (const auto& c : cases)
    {
        const auto guess = melody::detectKey (notes (c.sung));
        ASSERT_TRUE (guess.found) << c.what;
        EXPECT_EQ (guess.key, c.key) << c.what;
        if (c.scale != 0) // a take that fits no scale has no mode to speak of
        {
            EXPECT_EQ (guess.minor, c.minor) << c.what;
        }
        EXPECT_EQ (guess.scale, c.scale) << c.what;
        EXPECT_GT (guess.confidence, 0.0) << c.what;
        EXPECT_LE (guess.confidence, 1.0) << c.what;
    }
}

TEST (KeyDetect, TooFewNotesTellNothing)
{
    EXPECT_FALSE (melody::detectKey ({}).found);
    EXPECT_FALSE (melody::detectKey (notes ({ { 60, 2 }, { 64, 2 }, { 67, 2 }, { 64, 2 } })).found);
    EXPECT_FALSE (
        melody::detectKey (notes ({ { 60, 1 }, { 62, 1 }, { 60, 1 }, { 62, 1 }, { 60, 1 }, { 62, 1 } })).found);
    EXPECT_TRUE (melody::detectKey (notes ({ { 60, 1 }, { 62, 1 }, { 64, 1 }, { 62, 1 }, { 60, 1 } })).found);
}

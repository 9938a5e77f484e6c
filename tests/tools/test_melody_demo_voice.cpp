// The demo voice transcribed: pax-demo-voice run as a real process writes its phrase and the
// notes it sings (legato notes with 60 ms slides and vibrato, three phrases with breaths), and
// the melody found in the file must name them note for note, at 44.1 and 48 kHz.
#include "clip/Melody.h"

#include "NoteScore.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
// A failed run leaves the samples empty and the rate at 0, which the test's rate check catches.
struct DemoTake
{
    std::vector<float> samples;
    double rate = 0.0;
    std::vector<paxtest::TimedNote> sung;
};

// Has the program write audio and note list into a fresh folder, copies both into memory and
// deletes the folder.
DemoTake demoVoice (double rate)
{
    DemoTake take;
    const auto dir = juce::File::createTempFile ("pax-melody-demo");
    dir.createDirectory();
    const auto wavFile = dir.getChildFile ("voice.wav"), notesFile = dir.getChildFile ("notes.csv");
    juce::ChildProcess process;
    if (process.start (juce::StringArray{ PAX_DEMO_VOICE_PATH, wavFile.getFullPathName(), "--rate", juce::String (rate),
                                          "--notes", notesFile.getFullPathName() }))
    {
        // The output is drained before the wait, as a child facing a full pipe would not end.
        process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (wavFile.createInputStream().release(), true));
        if (process.getExitCode() == 0 && reader != nullptr)
        {
            take.rate = reader->sampleRate;
            juce::AudioBuffer<float> audio (1, (int) reader->lengthInSamples);
            reader->read (&audio, 0, audio.getNumSamples(), 0, true, false);
            take.samples.assign (audio.getReadPointer (0), audio.getReadPointer (0) + audio.getNumSamples());
            juce::StringArray lines;
            lines.addLines (notesFile.loadFileAsString());
            for (const auto& line : lines)
            {
                // Fields are split at spaces, whatever the file's extension: "0.2 0.8 57" gives
                // start 0.2 s, end 0.8 s and note 57. Lines without exactly three fields, such as
                // blank ones, are skipped.
                const auto f = juce::StringArray::fromTokens (line, " ", {});
                if (f.size() == 3)
                    take.sung.push_back ({ f[0].getDoubleValue(), f[1].getDoubleValue(), f[2].getIntValue() });
            }
        }
    }
    // The reader is gone by now, so the audio file is closed before its folder is removed.
    dir.deleteRecursively();
    return take;
}
} // namespace

TEST (MelodyOfTheDemoVoice, NamesEverySungNote)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        const auto take = demoVoice (rate);
        // Asserted before the transcription, which would otherwise run on an empty take.
        ASSERT_EQ (take.rate, rate);
        ASSERT_EQ (take.sung.size(), 12u);
        const auto t = brovik::melody::transcribe (take.samples.data(), nullptr, (int64_t) take.samples.size(), rate);
        std::vector<paxtest::TimedNote> found;
        for (const auto& n : t.notes)
        {
            // The transcription counts in samples, the sung list in seconds; dividing by the rate
            // brings both to one unit for scoring.
            found.push_back ({ (double) n.start / rate, (double) n.end / rate, n.note });
            // No note may be shorter than 40 ms: 1764 samples at 44.1 kHz, 1920 at 48 kHz.
            EXPECT_GE (n.end - n.start, (int64_t) (0.04 * rate));
        }
        const auto score = paxtest::scoreNotes (take.sung, found);
        EXPECT_GE (score.fMeasure(), 0.95) << rate << " Hz\n" << paxtest::describeNotes (take.sung, found);
        std::printf ("demo voice %.1f kHz: F %.3f (%d of %d sung, %d transcribed)\n%s", rate / 1000.0, score.fMeasure(),
                     score.found, score.sung, score.transcribed, paxtest::describeNotes (take.sung, found).c_str());
    }
}

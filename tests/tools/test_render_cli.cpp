// pax-render as a user runs it: a real process, real files in a temporary folder.
#include <juce_audio_formats/juce_audio_formats.h>

#include "Measure.h"
#include "Signals.h"

#include <gtest/gtest.h>

namespace
{
// An exit code of -1 means the process did not start.
struct Run
{
    int exitCode = -1;
    juce::String output;
};

// Runs the program to its end with stdout and stderr merged into one string, so checks on output
// match messages from either stream.
Run runRender (const juce::StringArray& args)
{
    juce::StringArray command { PAX_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    Run r;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Reading comes first: it lasts until the child closes its output, and a child with a full
    // pipe would never reach its end. The 60 s limit below therefore covers only the time after
    // that.
    r.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    r.exitCode = (int) process.getExitCode();
    return r;
}

// Returns void because gtest's ASSERT macros need it; a failed assertion leaves this helper, not
// the calling test. The file is complete on return, when the writer's destructor has finished the
// header.
void writeWav (const juce::File& f, const juce::AudioBuffer<float>& audio, double rate)
{
    f.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (f);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> w (
        wav.createWriterFor (stream.release(), rate, (unsigned) audio.getNumChannels(), 24, {}, 0));
    ASSERT_NE (w, nullptr);
    w->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Gives null when the data is not a WAV; the true argument has the stream deleted in that case
// too.
std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}

class RenderCli : public ::testing::Test
{
protected:
    // Writes a 24-bit stereo file of 30000 frames and keeps the float original in source for
    // comparison.
    void SetUp() override
    {
        dir = juce::File::createTempFile ("pax-render-test");
        dir.createDirectory();
        input = dir.getChildFile ("in.wav");
        juce::AudioBuffer<float> audio (2, 30000);
        // The fixed seed gives the same noise on each run.
        juce::Random random (5);
        // The second channel's sine has twice the frequency of the first, so swapped or merged
        // channels would show. The peak stays below 0.35, far from clipping.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i, 0.3f * std::sin (0.01f * (float) i * (float) (c + 1)) + 0.05f * random.nextFloat());
        writeWav (input, audio, 44100.0);
        source = audio;
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File dir, input;
    juce::AudioBuffer<float> source;
};

// Covers a number out of range, text or nothing for a number, an unknown name, unknown choices and
// a setting without an equals sign. Each runs alone, so one refusal cannot hide another that is
// missing.
TEST_F (RenderCli, BadSettingsFailWithStatus2AndWriteNothing)
{
    const char* bad[] = { "pitch=13", "pitch=abc", "pitch=", "bogus=1", "scale=LYDIAN", "mode=7", "nonsense" };
    const auto out = dir.getChildFile ("out.wav");
    for (const char* setting : bad)
    {
        const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--set", setting });
        EXPECT_EQ (r.exitCode, 2) << setting << ": " << r.output;
        EXPECT_FALSE (out.exists()) << setting;
    }
    const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--block", "0" });
    EXPECT_EQ (r.exitCode, 2);
}

// Status 1 stands for trouble with files, as opposed to 2 for a wrong command line.
TEST_F (RenderCli, UnreadableInputOrUnwritableOutputFailWithStatus1)
{
    const auto out = dir.getChildFile ("out.wav");
    auto r = runRender ({ dir.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_FALSE (out.exists());

    const auto junk = dir.getChildFile ("junk.wav");
    junk.replaceWithText ("not audio at all");
    r = runRender ({ junk.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (r.exitCode, 1);

    // The missing parent folders are not created for the output; the render fails and leaves no
    // partial file behind.
    r = runRender ({ input.getFullPathName(), dir.getChildFile ("no/such/folder/out.wav").getFullPathName() });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, true, "*.partial").size(), 0);
}

// With live=0 the audio must come through unchanged. Without --keep-latency the delay is taken
// out, so sample i of the output is compared with sample i of the input.
TEST_F (RenderCli, OutputLinesUpWithTheInputAtItsRateAndChannels)
{
    const auto out = dir.getChildFile ("aligned.wav");
    const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--set", "live=0", "--set",
                                "scale=MINOR", "--block", "300", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    auto reader = openWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, 44100.0);
    // Asserted, not expected: the comparison below reads this many samples from both.
    ASSERT_EQ (reader->lengthInSamples, source.getNumSamples());
    juce::AudioBuffer<float> got (2, source.getNumSamples());
    reader->read (&got, 0, source.getNumSamples(), 0, true, true);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (got.getSample (c, i) - source.getSample (c, i)));
    // A 24-bit step is about 1.2e-7 and each file rounds by at most about half of it, so the limit
    // leaves several steps of room.
    EXPECT_LT (worst, 1.0e-6f); // 24-bit rounding of both files only
}

// A single impulse of 0.5 at sample 100 marks the delay: with --keep-latency it must turn up at
// 100 + 3109 = 3209, and its old place must be silent. The 8000 samples leave enough room for the
// move.
TEST_F (RenderCli, KeepLatencyLeavesTheDelayAndMonoStaysMono)
{
    juce::AudioBuffer<float> mono (1, 8000);
    mono.clear();
    mono.setSample (0, 100, 0.5f);
    const auto monoIn = dir.getChildFile ("mono.wav");
    writeWav (monoIn, mono, 48000.0);
    const auto out = dir.getChildFile ("delayed.wav");
    const auto r = runRender ({ monoIn.getFullPathName(), out.getFullPathName(), "--set", "live=off", "--keep-latency" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    auto reader = openWav (out);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    juce::AudioBuffer<float> got (1, 8000);
    reader->read (&got, 0, 8000, 0, true, false);
    EXPECT_NEAR (got.getSample (0, 100 + 3109), 0.5f, 1e-6f);
    EXPECT_NEAR (got.getSample (0, 100), 0.0f, 1e-6f);
}
// Renders a generated 196 Hz voice with the given arguments and returns the median output pitch.
double renderedPitch (const juce::File& dir, const juce::StringArray& extra)
{
    // The helper answers -1 when the render fails, a value no measured pitch can have, and leaves
    // it to the caller to assert.
    const double rate = 48000.0;
    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::steady (196.0, 2.0) }, rate);
    juce::AudioBuffer<float> audio (1, (int) voice.samples.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, voice.samples[(size_t) i]);
    const auto in = dir.getChildFile ("voice.wav"), out = dir.getChildFile ("shifted.wav");
    writeWav (in, audio, rate);
    juce::StringArray args { in.getFullPathName(), out.getFullPathName(), "--quiet" };
    args.addArray (extra);
    const auto r = runRender (args);
    if (r.exitCode != 0)
        return -1.0;
    auto reader = openWav (out);
    std::vector<float> x ((size_t) reader->lengthInSamples);
    juce::AudioBuffer<float> got (1, (int) x.size());
    reader->read (&got, 0, (int) x.size(), 0, true, false);
    // The pitch is then measured from 0.5 s (sample 24000) to 0.1 s before the end (4800 samples).
    std::copy (got.getReadPointer (0), got.getReadPointer (0) + x.size(), x.begin());
    // Skip the onset and the neutral fade; measure the settled voice.
    return paxtest::median (paxtest::measurePitchTrack (x, rate, 24000, (int64_t) x.size() - 4800, 4096, 1024));
}

TEST_F (RenderCli, ShiftsAVoiceByTheRequestedInterval)
{
    struct Case
    {
        juce::StringArray args;
        double semitones;
    };
    // The third case tells replacing from adding: 12 from the preset and -7 from --set must give
    // -7, not 5.
    const Case cases[] = {
        { { "--set", "pitch=5" }, 5.0 },
        { { "--preset", "Octave Up" }, 12.0 },
        { { "--preset", "Octave Up", "--set", "pitch=-7" }, -7.0 }, // --set refines the preset
    };
    for (const auto& c : cases)
    {
        const double hz = renderedPitch (dir, c.args);
        // Stops on the -1 of a failed render, which has no meaningful distance in cents.
        ASSERT_GT (hz, 0.0) << c.args.joinIntoString (" ");
        // Five semitones up from 196 Hz is about 261.6 Hz, or 500 cents; the result may be 5 cents
        // off.
        EXPECT_NEAR (paxtest::cents (hz, 196.0), 100.0 * c.semitones, 5.0) << c.args.joinIntoString (" ");
    }
}

// Preset names are matched by case: "Octave Up" works in the test above, "octave up" is refused.
TEST_F (RenderCli, UnknownPresetFailsWithStatus2)
{
    const auto out = dir.getChildFile ("out.wav");
    const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--preset", "octave up" });
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_FALSE (out.exists());
    // Listing needs no input or output file. The entries are separated by tabs.
    const auto list = runRender ({ "--list-presets" });
    EXPECT_EQ (list.exitCode, 0);
    EXPECT_TRUE (list.output.contains ("6\tPITCH\tOctave Up"));
}
} // namespace

namespace
{
// A tune in A minor (A C E D C B A, breath, E F E D C B A), 44.1 kHz mono, written to `file`.
void writeMinorTune (const juce::File& file)
{
    std::vector<paxtest::VoiceSegment> contour{ paxtest::VoiceSegment::gap (0.2) };
    // Pairs of MIDI note and length in seconds, where note 0 marks the breath. The list of
    // expected notes in the melody test must follow any change here.
    const std::pair<int, double> notes[] = { { 57, 0.6 }, { 60, 0.4 }, { 64, 0.6 }, { 62, 0.4 }, { 60, 0.4 },
                                             { 59, 0.4 }, { 57, 0.8 }, { 0, 0.3 },  { 64, 0.4 }, { 65, 0.4 },
                                             { 64, 0.4 }, { 62, 0.4 }, { 60, 0.4 }, { 59, 0.3 }, { 57, 1.0 } };
    // Note 69 is 440 Hz and 12 notes make an octave, so 57 becomes 440 * 2^(-1) = 220 Hz.
    for (const auto& [n, s] : notes)
        contour.push_back (n == 0 ? paxtest::VoiceSegment::gap (s)
                                  : paxtest::VoiceSegment::vibrato (440.0 * std::exp2 ((n - 69) / 12.0), s, 5.5, 20));
    contour.push_back (paxtest::VoiceSegment::gap (0.2));
    const auto voice = paxtest::makeVoice (contour, 44100.0);
    juce::AudioBuffer<float> audio (1, (int) voice.samples.size());
    audio.copyFrom (0, 0, voice.samples.data(), audio.getNumSamples());
    writeWav (file, audio, 44100.0);
}
} // namespace

// Asks for MIDI, CSV and key in one run, checks the CSV against the tune and then the MIDI file
// against the CSV.
TEST_F (RenderCli, MelodyAsMidiAndCsvAndItsKey)
{
    const auto tune = dir.getChildFile ("tune.wav"), mid = dir.getChildFile ("tune.mid"),
               csv = dir.getChildFile ("tune.csv");
    writeMinorTune (tune);
    const auto r = runRender ({ tune.getFullPathName(), "--melody", mid.getFullPathName(), "--melody-csv",
                                csv.getFullPathName(), "--detect-key", "--bpm", "90", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.output;
    // The key line is printed in spite of --quiet, and comes first.
    EXPECT_TRUE (r.output.startsWith ("A\tMINOR\t")) << r.output;

    juce::StringArray lines;
    // trimEnd drops the final line break, so no empty last line can fail the check for five
    // fields.
    lines.addLines (csv.loadFileAsString().trimEnd());
    ASSERT_EQ (lines[0], "start,end,note,cents,velocity");
    std::vector<int> keys;
    std::vector<double> starts;
    for (int i = 1; i < lines.size(); ++i)
    {
        const auto f = juce::StringArray::fromTokens (lines[i], ",", {});
        ASSERT_EQ (f.size(), 5) << lines[i];
        starts.push_back (f[0].getDoubleValue());
        keys.push_back (f[2].getIntValue());
        EXPECT_LT (f[0].getDoubleValue(), f[1].getDoubleValue());
        EXPECT_LE (std::abs (f[3].getDoubleValue()), 50.0);
        // Velocity 0 is excluded because a MIDI note-on with it means note-off.
        EXPECT_GE (f[4].getIntValue(), 1);
        EXPECT_LE (f[4].getIntValue(), 127);
    }
    // The 14 notes of the tune without the breath.
    const std::vector<int> sung{ 57, 60, 64, 62, 60, 59, 57, 64, 65, 64, 62, 60, 59, 57 };
    EXPECT_EQ (keys, sung);
    ASSERT_FALSE (starts.empty());
    // The tune opens with a gap of 0.2 s, so this shows that times count from the start of the
    // file and not from the first note.
    EXPECT_NEAR (starts[0], 0.2, 0.05);

    // The MIDI file holds the same notes at 90 bpm from the file's start.
    juce::FileInputStream in (mid);
    juce::MidiFile file;
    ASSERT_TRUE (in.openedOk() && file.readFrom (in));
    juce::MidiMessageSequence tempos;
    file.findAllTempoEvents (tempos);
    // A single tempo event, so one factor converts seconds to ticks for the whole file.
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 60.0 / 90.0, 1e-6);
    std::vector<int> midiKeys;
    std::vector<double> ticks;
    for (const auto* e : *file.getTrack (0))
        if (e->message.isNoteOn())
        {
            midiKeys.push_back (e->message.getNoteNumber());
            ticks.push_back (e->message.getTimeStamp());
        }
    EXPECT_EQ (midiKeys, sung);
    // Both lists are indexed together below, so their lengths must agree first.
    ASSERT_EQ (ticks.size(), starts.size());
    // 90 bpm is 1.5 beats a second at 480 ticks each: a start at 0.2 s belongs at tick 144. One
    // tick of slack covers rounding.
    for (size_t i = 0; i < ticks.size(); ++i)
        EXPECT_NEAR (ticks[i], starts[i] * 1.5 * 480.0, 1.0);
}

TEST_F (RenderCli, MelodyCommandsFailClearly)
{
    const auto mid = dir.getChildFile ("m.mid");
    struct Case
    {
        juce::StringArray args;
        int exitCode;
    };
    // The first four contradict themselves or lack a usable value, status 2; the last two are
    // sound commands with a file that cannot be read or written, status 1.
    const Case cases[] = {
        { { input.getFullPathName(), dir.getChildFile ("out.wav").getFullPathName(), "--melody", mid.getFullPathName() },
          2 },
        { { input.getFullPathName(), "--melody" }, 2 },
        { { input.getFullPathName(), "--melody", mid.getFullPathName(), "--bpm", "0" }, 2 },
        { { input.getFullPathName(), "--detect-key", "--set", "pitch=1" }, 2 },
        { { dir.getChildFile ("missing.wav").getFullPathName(), "--melody", mid.getFullPathName() }, 1 },
        { { input.getFullPathName(), "--melody", dir.getChildFile ("no/such/folder/m.mid").getFullPathName() }, 1 },
    };
    for (const auto& c : cases)
    {
        const auto r = runRender (c.args);
        EXPECT_EQ (r.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << r.output;
        // The path is shared by the cases, so a MIDI file left by one would also fail those after
        // it.
        EXPECT_FALSE (mid.exists()) << c.args.joinIntoString (" ");
        EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*partial*"), 0);
    }

    // No sung notes: no key to tell, and a MIDI file without notes.
    juce::AudioBuffer<float> quiet (1, 44100);
    // A new AudioBuffer is not zeroed, so silence has to be written.
    quiet.clear();
    const auto silent = dir.getChildFile ("silent.wav");
    writeWav (silent, quiet, 44100.0);
    const auto r = runRender ({ silent.getFullPathName(), "--detect-key", "--melody", mid.getFullPathName() });
    // Status 3 sets a key that cannot be told apart from bad commands and file errors; the melody
    // file is still written.
    EXPECT_EQ (r.exitCode, 3) << r.output;
    EXPECT_TRUE (r.output.contains ("too few notes")) << r.output;
    EXPECT_TRUE (mid.existsAsFile());
}

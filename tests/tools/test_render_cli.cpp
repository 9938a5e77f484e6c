// pax-render as a user runs it: a real process, real files in a temporary folder.
#include <juce_audio_formats/juce_audio_formats.h>

#include "Measure.h"
#include "Signals.h"

#include <gtest/gtest.h>

namespace
{
struct Run
{
    int exitCode = -1;
    juce::String output;
};

Run runRender (const juce::StringArray& args)
{
    juce::StringArray command{ PAX_RENDER_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    Run r;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    r.output = process.readAllProcessOutput();
    if (!process.waitForProcessToFinish (60000))
    {
        r.output += "\n(still running a minute after closing its output: the wait's limit was hit)";
        return r;
    }
    r.exitCode = (int) process.getExitCode();
    return r;
}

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

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& f)
{
    juce::WavAudioFormat wav;
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (f.createInputStream().release(), true));
}

class RenderCli : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile ("pax-render-test");
        dir.createDirectory();
        input = dir.getChildFile ("in.wav");
        juce::AudioBuffer<float> audio (2, 30000);
        juce::Random random (5);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (c, i,
                                 0.3f * std::sin (0.01f * (float) i * (float) (c + 1)) + 0.05f * random.nextFloat());
        writeWav (input, audio, 44100.0);
        source = audio;
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File dir, input;
    juce::AudioBuffer<float> source;
};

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

    r = runRender ({ input.getFullPathName(), dir.getChildFile ("no/such/folder/out.wav").getFullPathName() });
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, true, "*.partial").size(), 0);
}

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
    ASSERT_EQ (reader->lengthInSamples, source.getNumSamples());
    juce::AudioBuffer<float> got (2, source.getNumSamples());
    reader->read (&got, 0, source.getNumSamples(), 0, true, true);
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (got.getSample (c, i) - source.getSample (c, i)));
    EXPECT_LT (worst, 1.0e-6f); // 24-bit rounding of both files only
}

TEST_F (RenderCli, KeepLatencyLeavesTheDelayAndMonoStaysMono)
{
    juce::AudioBuffer<float> mono (1, 8000);
    mono.clear();
    mono.setSample (0, 100, 0.5f);
    const auto monoIn = dir.getChildFile ("mono.wav");
    writeWav (monoIn, mono, 48000.0);
    const auto out = dir.getChildFile ("delayed.wav");
    const auto r =
        runRender ({ monoIn.getFullPathName(), out.getFullPathName(), "--set", "live=off", "--keep-latency" });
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
    const double rate = 48000.0;
    const auto voice = paxtest::makeVoice ({ paxtest::VoiceSegment::steady (196.0, 2.0) }, rate);
    juce::AudioBuffer<float> audio (1, (int) voice.samples.size());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, voice.samples[(size_t) i]);
    const auto in = dir.getChildFile ("voice.wav"), out = dir.getChildFile ("shifted.wav");
    writeWav (in, audio, rate);
    juce::StringArray args{ in.getFullPathName(), out.getFullPathName(), "--quiet" };
    args.addArray (extra);
    const auto r = runRender (args);
    if (r.exitCode != 0)
        return -1.0;
    auto reader = openWav (out);
    std::vector<float> x ((size_t) reader->lengthInSamples);
    juce::AudioBuffer<float> got (1, (int) x.size());
    reader->read (&got, 0, (int) x.size(), 0, true, false);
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
    const Case cases[] = {
        { { "--set", "pitch=5" }, 5.0 },
        { { "--preset", "Octave Up" }, 12.0 },
        { { "--preset", "Octave Up", "--set", "pitch=-7" }, -7.0 }, // --set refines the preset
    };
    for (const auto& c : cases)
    {
        const double hz = renderedPitch (dir, c.args);
        ASSERT_GT (hz, 0.0) << c.args.joinIntoString (" ");
        EXPECT_NEAR (paxtest::cents (hz, 196.0), 100.0 * c.semitones, 5.0) << c.args.joinIntoString (" ");
    }
}

TEST_F (RenderCli, UnknownPresetFailsWithStatus2)
{
    const auto out = dir.getChildFile ("out.wav");
    const auto r = runRender ({ input.getFullPathName(), out.getFullPathName(), "--preset", "octave up" });
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_FALSE (out.exists());
    const auto list = runRender ({ "--list-presets" });
    EXPECT_EQ (list.exitCode, 0);
    EXPECT_TRUE (list.output.contains ("6\tPITCH\tOctave Up"));
}
} // namespace

// pax-render over many files at once: every output as a single render of its input would
// write it, byte for byte, whatever the number of renders at once; a failing file is
// reported and the others go on.
#include "RenderTest.h"

namespace
{
using paxtest::runRender;

// Adds nothing to the fixture but a suite name; dir and the 48 kHz mono in.wav come from
// RenderTest.
class RenderBatch : public paxtest::RenderTest
{
};

// Builds a folder tree of mixed formats, channel counts and depths, renders it in one run and
// compares each good output with a separate render of the same input.
TEST_F (RenderBatch, RendersEveryFileAsASingleRenderWouldAndReportsTheOnesThatFail)
{
    // Differs from the 48 kHz of the fixture's input, so the batch holds two sample rates.
    const double rate = 44100.0;
    const auto stems = dir.getChildFile ("stems");
    const auto sub = stems.getChildFile ("backing");
    ASSERT_TRUE (sub.createDirectory());
    const auto lead = paxtest::testAudio (1, 30000, rate);
    ASSERT_TRUE (paxtest::writeWav (stems.getChildFile ("lead.wav"), lead, rate, 24));
    ASSERT_TRUE (paxtest::writeWav (sub.getChildFile ("harmony.wav"), paxtest::testAudio (2, 20000, rate), rate, 16));
    ASSERT_TRUE (paxtest::writeAiff (sub.getChildFile ("double.aiff"), paxtest::testAudio (1, 25000, rate), rate, 16));
    ASSERT_TRUE (
        paxtest::writeFlac (stems.getChildFile ("ad-lib.flac"), paxtest::testAudio (2, 26000, rate), rate, 16));
    // Named like audio but not audio, so it counts as a failed file; the text file and the hidden
    // one after it are not counted at all.
    stems.getChildFile ("broken.wav").replaceWithText ("not audio");
    stems.getChildFile ("notes.txt").replaceWithText ("not an audio name: skipped");
    ASSERT_TRUE (paxtest::writeWav (stems.getChildFile (".hidden.wav"), lead, rate)); // skipped too

    const auto outDir = dir.getChildFile ("rendered");
    const juce::StringArray settings{ "--set", "pitch=-4", "--set", "formant=1.5" };
    // Mixes a folder, which is searched with its subfolders, and a single file.
    auto args = juce::StringArray{
        stems.getFullPathName(), input.getFullPathName(), "--out-dir", outDir.getFullPathName(), "-j", "3"
    };
    args.addArray (settings);
    const auto batch = runRender (args);
    // One failed file makes the whole run end with 1, although the others were written. The six
    // are lead, harmony, double, ad-lib, broken and in.wav.
    EXPECT_EQ (batch.exitCode, 1) << batch.err;
    EXPECT_TRUE (batch.err.contains ("broken.wav is not a WAV, AIFF or FLAC file")) << batch.err;
    EXPECT_TRUE (batch.err.contains ("5 of 6 files rendered, 1 failed")) << batch.err;

    // Files found in a folder keep their path below it, a file named directly lands at the top,
    // and the extension becomes .wav.
    const std::pair<juce::File, const char*> expected[] = {
        { stems.getChildFile ("lead.wav"), "lead.wav" },
        { sub.getChildFile ("harmony.wav"), "backing/harmony.wav" },
        { sub.getChildFile ("double.aiff"), "backing/double.wav" },
        { stems.getChildFile ("ad-lib.flac"), "ad-lib.wav" },
        { input, "in.wav" },
    };
    for (const auto& [source, name] : expected)
    {
        const auto single = dir.getChildFile ("single.wav");
        auto one = juce::StringArray{ source.getFullPathName(), single.getFullPathName(), "--quiet" };
        // The same settings as the batch had, or the bytes could not match.
        one.addArray (settings);
        // single.wav is reused by each pass, so a failed render must stop here and not leave the
        // previous file to be compared.
        ASSERT_EQ (runRender (one).exitCode, 0) << name;
        const auto fromBatch = outDir.getChildFile (name);
        ASSERT_TRUE (fromBatch.existsAsFile()) << name;
        EXPECT_EQ (paxtest::bytesOf (fromBatch), paxtest::bytesOf (single)) << name;
    }
    // Exactly the five good files: nothing was written for the broken or skipped ones.
    EXPECT_EQ (outDir.findChildFiles (juce::File::findFiles, true).size(), 5);
    EXPECT_EQ (partialFiles(), 0);

    // One render at a time writes the same bytes as three.
    const auto serialDir = dir.getChildFile ("serial");
    // Only the folder is given this time, so in.wav has no counterpart and the loop below passes
    // over it.
    auto serial =
        juce::StringArray{ stems.getFullPathName(), "--out-dir", serialDir.getFullPathName(), "-j", "1", "--quiet" };
    serial.addArray (settings);
    EXPECT_EQ (runRender (serial).exitCode, 1);
    for (const auto& [source, name] : expected)
    {
        if (source != input)
        {
            EXPECT_EQ (paxtest::bytesOf (serialDir.getChildFile (name)), paxtest::bytesOf (outDir.getChildFile (name)))
                << name;
        }
    }
}

// The same audio as 16-bit WAV, AIFF and FLAC renders to the same bytes.
TEST_F (RenderBatch, FlacAndAiffInputsRenderAsTheSameAudioInAWav)
{
    // Without the grid the three writers could round the samples to different integers, and the
    // renders would differ for that reason alone.
    const auto audio = paxtest::on16BitGrid (paxtest::testAudio (2, 20000, 48000.0));
    ASSERT_TRUE (paxtest::writeWav (dir.getChildFile ("a.wav"), audio, 48000.0, 16));
    ASSERT_TRUE (paxtest::writeAiff (dir.getChildFile ("b.aiff"), audio, 48000.0, 16));
    ASSERT_TRUE (paxtest::writeFlac (dir.getChildFile ("c.flac"), audio, 48000.0, 16));
    const auto out = dir.getChildFile ("out");
    // The stems differ (a, b, c) because all outputs get the .wav extension in one folder.
    const auto r = runRender ({ path ("a.wav"), path ("b.aiff"), path ("c.flac"), "--out-dir", out.getFullPathName(),
                                "--set", "pitch=7", "--quiet" });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    const auto wav = paxtest::bytesOf (out.getChildFile ("a.wav"));
    // 20000 frames of 2 channels at 3 bytes are 120000 bytes, and the header comes on top. This
    // rules out the equality checks passing on empty files.
    EXPECT_GT (wav.getSize(), 20000u * 6);
    EXPECT_EQ (paxtest::bytesOf (out.getChildFile ("b.wav")), wav);
    EXPECT_EQ (paxtest::bytesOf (out.getChildFile ("c.wav")), wav);

    // A FLAC file cut short renders what it holds, as a WAV does.
    auto flac = paxtest::bytesOf (dir.getChildFile ("c.flac"));
    // Half the bytes keep the stream's header, which still announces 20000 samples.
    dir.getChildFile ("cut.flac").replaceWithData (flac.getData(), flac.getSize() / 2);
    const auto cut = runRender ({ path ("cut.flac"), path ("cut.wav") });
    EXPECT_EQ (cut.exitCode, 0) << cut.err;
    EXPECT_TRUE (cut.err.contains ("truncated: ")) << cut.err;
    EXPECT_TRUE (cut.err.contains (" of 20000 samples")) << cut.err;
    const int held = paxtest::readAudio (dir.getChildFile ("cut.wav")).audio.getNumSamples();
    // How many samples survive depends on how well the audio compressed, so only bounds are
    // checked.
    EXPECT_GT (held, 4000);
    EXPECT_LT (held, 20000);
}

// in.wav and in.flac both map to out/in.wav. The clash is a command line error, status 2, found
// before anything is written.
TEST_F (RenderBatch, TwoInputsThatWouldWriteOneOutputAreABadCommandLine)
{
    ASSERT_TRUE (paxtest::writeFlac (dir.getChildFile ("in.flac"), paxtest::testAudio (1, 4000, 48000.0), 48000.0));
    const auto out = dir.getChildFile ("out");
    const auto r = runRender ({ in(), path ("in.flac"), "--out-dir", out.getFullPathName() });
    EXPECT_EQ (r.exitCode, 2);
    EXPECT_TRUE (r.err.contains ("would both be written to")) << r.err;
    EXPECT_EQ (out.findChildFiles (juce::File::findFiles, true).size(), 0);

    // A batch into the inputs' own folder would overwrite them: each is refused, none touched.
    const auto before = paxtest::bytesOf (input);
    // Here the output path is the input itself. That is a failure of the one file, so the status
    // is 1 and not 2.
    const auto same = runRender ({ in(), "--out-dir", dir.getFullPathName() });
    EXPECT_EQ (same.exitCode, 1);
    EXPECT_TRUE (same.err.contains ("the input is never overwritten")) << same.err;
    EXPECT_EQ (paxtest::bytesOf (input), before);
}
} // namespace

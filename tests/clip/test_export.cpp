// Export of the render: the file read back with JUCE's own reader, its name, its bext chunk,
// and every way the write can fail (each leaving no file behind and an empty result).

#include "clip/Export.h"
#include "plugin/Processor.h"
#include "presets/PaxPresets.h"

#include "WorkerInspector.h"

#include "ParameterHost.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using brovik::BrovikPaxProcessor;
using brovik::ClipView;
namespace render = brovik::render;

namespace
{
// The selection runs to the end of the clip, and the region holds only the selected part, so its
// sample 0 is clip sample selStart. For makeView (3000, 480000, 96000) both numSamples and selEnd
// are 99000 while the region has 3000 samples.
ClipView makeView (int samples, int64_t timeInSamples, int64_t selStart)
{
    ClipView v;
    v.sampleRate = 44100.0;
    v.numSamples = selStart + samples;
    v.selStart = selStart;
    v.selEnd = selStart + samples;
    v.timeInSamples = timeInSamples;
    v.region.setSize (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        // The peaks of 0.5 and 0.25 stay below full scale, so nothing clips on the way to 24 bits,
        // and the two channels differ, so swapped or mixed channels show up when the file is
        // compared.
        v.region.setSample (0, i, 0.5f * std::sin (0.01f * (float) i));
        v.region.setSample (1, i, -0.25f * std::cos (0.003f * (float) i));
    }
    return v;
}

// 2026-12-21 14:05:09 local time.
const juce::Time kWhen (2026, 11, 21, 14, 5, 9, 0, true);

// Each test works under its own root. The folder for the renders is only a path here: neither of
// its two levels is created, so a successful write has to make both.
struct Export : ::testing::Test
{
    void SetUp() override
    {
        root = paxtest::uniqueTempFolder ("pax_export");
        ASSERT_TRUE (root.createDirectory());
        folder = root.getChildFile ("Brovik Pax").getChildFile ("Renders");
    }
    void TearDown() override { root.deleteRecursively(); }

    // Counts direct children of either kind, so a leftover under another name is noticed as well
    // as a finished render.
    int filesIn (const juce::File& f) const { return f.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    juce::File root, folder;
};

// Writes through to a file until its byte budget is spent, then fails every write: a full disk.
class BudgetStream : public juce::OutputStream
{
public:
    // Opening the FileOutputStream already creates the file on disk, so even a budget of 0 leaves
    // something that the failed export has to remove.
    BudgetStream (const juce::File& f, juce::int64 bytes) : file (f), budget (bytes) {}
    void flush() override { file.flush(); }
    bool setPosition (juce::int64 pos) override { return file.setPosition (pos); }
    juce::int64 getPosition() override { return file.getPosition(); }
    // The budget counts bytes written, not the file's length: seeking back is free, but
    // overwriting earlier bytes costs as much as new ones. The write that crosses the limit stores
    // what still fits and reports failure, and from then on every write of at least one byte
    // fails.
    bool write (const void* data, size_t n) override
    {
        if ((juce::int64) n > budget)
        {
            file.write (data, (size_t) budget);
            budget = 0;
            return false;
        }
        budget -= (juce::int64) n;
        return file.write (data, n);
    }

private:
    juce::FileOutputStream file;
    juce::int64 budget;
};

// A WAV format in all but this: it gives no writer. The using declaration keeps the base's other
// overloads visible, which overriding one of them would hide. By JUCE's contract the stream still
// belongs to the caller after a null result, so the caller has to close it.
class NoWriterFormat : public juce::WavAudioFormat
{
public:
    using juce::WavAudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override
    {
        return nullptr;
    }
};
} // namespace

// Places a ready view in the worker instead of rendering one, exports it through the processor and
// compares the file with that same view.
TEST_F (Export, ProcessorWritesTheRegionAs24BitStereoBroadcastWave)
{
    struct Case
    {
        // The expected reference is the clip's time plus the start of the selection: 480000 +
        // 96000 = 576000. With a time of -1 it is 0, and selStart is not counted although it is
        // 96000.
        int64_t timeInSamples, selStart, reference;
    };
    for (const auto c : { Case{ -1, 96000, 0 }, Case{ 480000, 96000, 576000 }, Case{ 0, 0, 0 } })
    {
        SCOPED_TRACE (c.timeInSamples);
        BrovikPaxProcessor p;
        p.renderFolder = folder;
        const auto view = std::make_shared<const ClipView> (makeView (3000, c.timeInSamples, c.selStart));
        {
            brovik::RenderWorker::Inspector::setView (p.worker, view);
        }
        // Taken before the export, whose own time stamp may be a little later. That is why only
        // the day is compared below and the time of day is checked just for its shape.
        const auto before = juce::Time::getCurrentTime();
        const auto file = p.exportClip();
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_TRUE (file.getFileName().startsWith ("Brovik Pax Init " + before.formatted ("%Y-%m-%d ")));
        EXPECT_EQ (file.getFileExtension(), ".wav");

        juce::WavAudioFormat wav;
        // The reader takes over the released stream; the true has the stream deleted if no reader
        // can be made.
        std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (file.createInputStream().release(), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        ASSERT_EQ (reader->lengthInSamples, 3000);
        juce::AudioBuffer<float> back (2, 3000);
        reader->read (&back, 0, 3000, 0, true, true);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 3000; ++i)
                worst = juce::jmax (worst, std::abs (back.getSample (ch, i) - view->region.getSample (ch, i)));
        // One step of a 24-bit sample is about 1/8388607. The worst error over both channels has
        // to stay below it, which a detour through 16 bits, with steps about 256 times larger,
        // would not manage.
        EXPECT_LT (worst, 1.0f / 8388607.0f);

        const auto& meta = reader->metadataValues;
        EXPECT_EQ (meta["bwav description"], "Brovik Pax render");
        EXPECT_EQ (meta["bwav originator"], "Brovik Pax");
        EXPECT_EQ (meta["bwav origination date"], before.formatted ("%Y-%m-%d"));
        EXPECT_TRUE (meta["bwav origination time"].matchesWildcard ("??:??:??", false))
            << meta["bwav origination time"];
        EXPECT_EQ (meta["bwav time reference"], juce::String (c.reference));
        // The reader keeps the file open, and Windows refuses to delete an open file, so it goes
        // first. The next case then starts without the folder.
        reader.reset();
        folder.deleteRecursively();
    }
}

// Passing the same fixed time twice forces the clash of names that the "_2" settles.
TEST_F (Export, NamesAreTimeStampedLegalAndNeverReused)
{
    const auto view = makeView (100, -1, 0);
    const auto first = render::write (view, "Octave Up", folder, kWhen);
    const auto second = render::write (view, "Octave Up", folder, kWhen);
    EXPECT_EQ (first.getFileName(), "Brovik Pax Octave Up 2026-12-21 14-05-09.wav");
    EXPECT_EQ (second.getFileName(), "Brovik Pax Octave Up 2026-12-21 14-05-09_2.wav");
    EXPECT_TRUE (first.existsAsFile() && second.existsAsFile());

    // The slash and the colon are dropped, not replaced. A slash left in would act as a path
    // separator, which the check of the parent folder would catch.
    const auto odd = render::write (view, "AC/DC: Live", folder, kWhen);
    EXPECT_EQ (odd.getFileName(), "Brovik Pax ACDC Live 2026-12-21 14-05-09.wav");
    EXPECT_EQ (odd.getParentDirectory(), folder);

    const auto meta = render::metadata (view, kWhen);
    EXPECT_EQ (meta["bwav origination date"], "2026-12-21");
    EXPECT_EQ (meta["bwav origination time"], "14:05:09");
}

// A preset name of many multi-byte characters: saved as a file (its name cut to the file
// system's 255 bytes between two characters, the status showing the name as typed), then
// exported twice (the preset name cut further, the time stamp, "_2" and ".wav" kept). A name of
// 74 to 81 CJK characters saved, then every export failed.
TEST_F (Export, ALongNonAsciiPresetNameIsCutToFitTheFileSystem)
{
    const auto cjk = [] (int n) { return juce::String::repeatedString (juce::String::fromUTF8 ("\xe5\xa3\xb0"), n); };
    const juce::String typed[] = {
        cjk (74),
        cjk (81),
        cjk (128),
        "Lead " + juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xa4\xc3\xa9"), 60),
        juce::String::repeatedString ("a", 300),
    };
    paxtest::ParameterHost host;
    const auto presetFolder = root.getChildFile ("Presets");
    brovik::PaxPresets presets (host.apvts, presetFolder);
    const auto view = makeView (100, -1, 0);
    const auto bytes = [] (const juce::File& f) { return (int) f.getFileName().getNumBytesAsUTF8(); };
    for (const auto& name : typed)
    {
        SCOPED_TRACE (name.length());
        const auto result = presets.save (name);
        ASSERT_TRUE (result.saved) << result.status;
        EXPECT_EQ (result.status, "Preset saved: " + name);
        const auto saved = presets.entry (presets.currentIndex());
        ASSERT_TRUE (saved.file.existsAsFile());
        // The extension takes 9 of the 255 bytes, leaving 246 for the name: 81 CJK characters of 3
        // bytes each (243) fit whole, 128 (384) have to be cut.
        EXPECT_LE (bytes (saved.file), 255);
        EXPECT_EQ (saved.file.getFileName(), saved.name + ".bppreset");
        EXPECT_TRUE (name.startsWith (saved.name));
        // Guards against cutting far more than needed, and makes sure that the 40 characters
        // compared below exist.
        EXPECT_GT (saved.name.length(), 40);

        folder.deleteRecursively(); // names cut alike would take "_2", "_3" … from each other
        // Around the preset name stand 11 bytes of "Brovik Pax ", 20 of time stamp with its space
        // and 4 of ".wav". With 74 CJK characters (222 bytes) that makes 257, so this name needs a
        // cut here though it was saved whole.
        const auto first = render::write (view, saved.name, folder, kWhen);
        const auto second = render::write (view, saved.name, folder, kWhen);
        for (const auto& file : { first, second })
        {
            ASSERT_TRUE (file.existsAsFile()) << "couldn't write the render";
            EXPECT_LE (bytes (file), 255);
            EXPECT_TRUE (file.getFileName().startsWith ("Brovik Pax " + saved.name.substring (0, 40)));
        }
        EXPECT_TRUE (first.getFileName().endsWith (" 2026-12-21 14-05-09.wav"));
        EXPECT_TRUE (second.getFileName().endsWith (" 2026-12-21 14-05-09_2.wav"));
    }
}

TEST_F (Export, NothingToWriteGivesAnEmptyResult)
{
    BrovikPaxProcessor p;
    p.renderFolder = folder;
    EXPECT_EQ (p.exportClip(), juce::File()); // no snapshot yet
    EXPECT_EQ (render::write (makeView (0, -1, 0), "Init", folder, kWhen), juce::File());
}

// A plain file sits where the first level of the folder belongs, so the folder can't be created.
// The file itself has to survive unchanged.
TEST_F (Export, UnwritableFolderGivesAnEmptyResultAndNoFile)
{
    const auto blocker = root.getChildFile ("Brovik Pax");
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));
    EXPECT_EQ (render::write (makeView (100, -1, 0), "Init", folder, kWhen), juce::File());
    EXPECT_EQ (filesIn (root), 1);
    EXPECT_EQ (blocker.loadFileAsString(), "a file where the folder should be");
}

TEST_F (Export, AWriteThatFailsPartWayLeavesNoFile)
{
    const auto view = makeView (5000, -1, 0);
    const auto good = render::write (view, "Full", folder, kWhen);
    const auto size = good.getSize();
    // 5000 frames of two channels at 3 bytes each are 30000 bytes of audio; the header comes on
    // top.
    ASSERT_GT (size, 5000 * 6);
    good.deleteFile();

    // Budgets: the first header, the middle of the audio, everything but the final header rewrite.
    for (const juce::int64 budget : { (juce::int64) 0, (juce::int64) 10000, size })
    {
        SCOPED_TRACE (budget);
        render::Io io;
        // With a budget of size, the first pass spends exactly everything, so the failure shows
        // only when the header is written again, after all the audio was accepted.
        io.open = [budget] (const juce::File& f) { return std::make_unique<BudgetStream> (f, budget); };
        EXPECT_EQ (render::write (view, "Init", folder, kWhen, io), juce::File());
        EXPECT_EQ (filesIn (folder), 0);
    }
}

TEST_F (Export, AWriterThatCannotBeCreatedLeavesNoFile)
{
    NoWriterFormat format;
    render::Io io;
    io.format = &format;
    EXPECT_EQ (render::write (makeView (100, -1, 0), "Init", folder, kWhen, io), juce::File());
    EXPECT_EQ (filesIn (folder), 0);
}

// A FileOutputStream on an existing file starts at its end, so writing would append to it. Unlike
// the other failures, this one must not delete the file, because the export did not create it.
TEST_F (Export, NeverAppendsToAFileThatAppearedUnderTheChosenName)
{
    render::Io io;
    io.open = [] (const juce::File& f) -> std::unique_ptr<juce::OutputStream>
    {
        f.replaceWithText ("someone else's"); // arrives between the name check and the open
        return std::make_unique<juce::FileOutputStream> (f);
    };
    const auto result = render::write (makeView (100, -1, 0), "Init", folder, kWhen, io);
    EXPECT_EQ (result, juce::File());
    const auto other = folder.getChildFile ("Brovik Pax Init 2026-12-21 14-05-09.wav");
    EXPECT_EQ (other.loadFileAsString(), "someone else's");
}

// User preset files: the written format, saving by a typed name, failed saves, deleting, and
// files that are malformed.
#include "PresetTestHost.h"

#include "presets/PresetFile.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using brovik::PaxPresets;
using paxtest::Values;

namespace
{
class Files : public paxtest::PresetTest
{
protected:
    // Lists hidden names in a second pass, so a temporary file whose name starts with a dot shows
    // up too. Sorting makes two listings comparable whatever order the file system returns, and a
    // missing folder gives an empty list.
    juce::StringArray folderListing() const
    {
        juce::StringArray names;
        for (const auto& f :
             folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
            names.add (f.getFileName());
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, ".*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
};

// Lowers this process's file-size limit, so that writes are cut short the way a full disk
// cuts them; even root is held to it.
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t bytes)
    {
        getrlimit (RLIMIT_FSIZE, &old);
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
        // the write fail with an error that the code under test can handle.
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        auto limited = old;
        // The soft limit alone is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        // The limit goes back before the handler, so no write can meet the low limit while the
        // signal would still end the process.
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
    }
    rlimit old{};
    void (*oldHandler) (int) = nullptr;
};
} // namespace

TEST_F (Files, SavedFileHasTheRootTheAttributeOrderAndCrLfLines)
{
    auto& presets = make();
    set ({ { pids::pitch, 3 },
           { pids::formant, -2.5f },
           { pids::key, 9 },
           { pids::dbl, 1 },
           { pids::output, -1.5f },
           { pids::live, 0 } });
    ASSERT_TRUE (presets.save ("Lead").saved);

    const auto file = folder.getChildFile ("Lead.bppreset");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // Checks both directions, so neither a lone LF nor a lone CR passes. Reading one past the last
    // character is fine here: a juce::String gives its terminating zero there.
    for (int i = 0; i < text.length(); ++i)
    {
        if (text[i] == '\n')
        {
            EXPECT_EQ (text[i - 1], '\r') << "bare LF at " << i;
        }
        if (text[i] == '\r')
        {
            EXPECT_EQ (text[i + 1], '\n') << "bare CR at " << i;
        }
    }
    EXPECT_GT (text.retainCharacters ("\n").length(), 2) << "long attribute lists wrap";

    const auto xml = juce::XmlDocument::parse (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "BROVIKPAXPRESET");
    EXPECT_EQ (xml->getNumChildElements(), 0);
    juce::StringArray order;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        order.add (xml->getAttributeName (i));
    // The joined string fixes both the set and the order of the attributes: LIVE is absent because
    // it is not part of a preset.
    EXPECT_EQ (order.joinIntoString (" "),
               "name mode pitch fine formant link key scale robotNote retune glide mix drive tone double width output");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Lead");
    EXPECT_EQ (xml->getStringAttribute ("pitch"), "3.0");
    EXPECT_EQ (xml->getStringAttribute ("formant"), "-2.5");
    EXPECT_EQ (xml->getStringAttribute ("double"), "1.0");
    EXPECT_EQ (xml->getStringAttribute ("output"), "-1.5");
    for (const auto& id : pids::allIds())
    {
        if (id != pids::live)
        {
            // Compares exactly, without a tolerance: the written text must parse back to the very
            // float the parameter holds.
            EXPECT_EQ ((float) xml->getDoubleAttribute (id), value (id)) << id;
        }
    }

    // Read back, it is the same preset; loading it leaves LIVE alone.
    const int index = presets.indexOf ("Lead");
    // The factory presets take 0 to 47, so the first user preset is 48.
    ASSERT_EQ (index, 48);
    const auto saved = snapshot();
    // Loading another preset first moves the parameters away, so the reload has to bring them
    // back. LIVE was 0 at the save and is 1 now, which shows that the load does not touch it.
    presets.load (0);
    set (pids::live, 1);
    presets.load (index);
    auto expected = saved;
    expected[pids::live] = 1;
    EXPECT_EQ (snapshot(), expected);
}

TEST_F (Files, SaveCleansTheTypedNameAndReportsItAsTyped)
{
    struct Case
    {
        const char* typed;
        const char* fileName; // nullptr: the save fails
        const char* status;
    };
    // In the first case the slash and colon are dropped and the outer spaces trimmed; the two
    // spaces around the slash remain, giving "Lead  Chorus 2". The status still quotes the text as
    // typed. A name with nothing left after cleaning fails, while ".." is kept and becomes the
    // plain file name "...bppreset".
    const Case cases[] = {
        { "  Lead / Chorus: 2  ", "Lead  Chorus 2", "Preset saved:   Lead / Chorus: 2  " },
        { "My Pax", "My Pax", "Preset saved: My Pax" },
        { "..", "..", "Preset saved: .." },
        { "   ", nullptr, "Couldn't save the preset" },
        { "", nullptr, "Couldn't save the preset" },
        { " /:?*\\ ", nullptr, "Couldn't save the preset" },
    };
    int mix = 40;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Removes both folder levels, so each successful save has to create them again.
        folder.getParentDirectory().deleteRecursively();
        auto& presets = make();
        // The host outlives each preset list, so mix takes a new value per case: 41, 42 and so on.
        // Every case thus starts from a real change, which a good save must clear and a failed one
        // must leave marked as modified.
        set (pids::mix, (float) ++mix);

        const auto result = presets.save (c.typed);
        EXPECT_EQ (result.status, c.status);
        EXPECT_EQ (result.saved, c.fileName != nullptr);
        if (c.fileName == nullptr)
        {
            // A failed save may or may not have created the folder; what counts is that nothing
            // lies in it.
            EXPECT_FALSE (folder.exists() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
            EXPECT_EQ (presets.count(), 48);
            EXPECT_TRUE (presets.isModified());
            continue;
        }
        const auto file = folder.getChildFile (juce::String (c.fileName) + ".bppreset");
        ASSERT_TRUE (file.existsAsFile());
        // Shows that a typed name such as ".." cannot place the file outside the preset folder.
        EXPECT_EQ (file.getParentDirectory(), folder);
        EXPECT_EQ (juce::XmlDocument::parse (file)->getStringAttribute ("name"), c.fileName);
        EXPECT_EQ (presets.currentName(), c.fileName);
        EXPECT_EQ (presets.currentIndex(), 48);
        EXPECT_FALSE (presets.isModified());
    }
}

TEST_F (Files, SavingOverAPresetReplacesItWhole)
{
    auto& presets = make();
    set (pids::pitch, 2);
    ASSERT_TRUE (presets.save ("Lead").saved);
    set (pids::pitch, -7);
    ASSERT_TRUE (presets.save ("Lead").saved);

    // One file and one list entry: the second save neither adds a numbered copy nor leaves a
    // temporary file.
    EXPECT_EQ (folderListing(), juce::StringArray ("Lead.bppreset"));
    EXPECT_EQ (userNames(), (std::vector<juce::String>{ "Lead" }));
    EXPECT_EQ (presets.entry (48).values.at (pids::pitch), -7.0f);
}

TEST_F (Files, AFailedSaveLeavesTheOldFileAndTheLibraryAsTheyWere)
{
    struct Case
    {
        const char* what;
        // Runs after the preset list has been built, so the obstacle appears between the scan and
        // the save.
        std::function<void()> breakIt;
        bool cutWrites;
    };
    const Case cases[] = {
        { "folder cannot be created", [this] { folder.getParentDirectory().replaceWithText ("a file"); }, false },
        { "write cut short", [] {}, true },
        { "target is a folder", [this] { folder.getChildFile ("Lead.bppreset/inside").createDirectory(); }, false },
        { "read-only folder", [this] { folder.setReadOnly (true); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // File permissions do not hold root back, so the save would succeed and the case would
        // prove nothing.
        if (juce::String (c.what) == "read-only folder" && geteuid() == 0)
        {
            std::cout << "read-only folder: skipped, root writes anyway\n";
            continue;
        }
        // Each case leaves a different obstacle behind, so all of them start from an empty root.
        root.deleteRecursively();
        root.createDirectory();
        // These two cases put something else where the old file or its folder would be, so they
        // start without one and use a factory preset instead.
        const bool keepsOldFile =
            juce::String (c.what) != "folder cannot be created" && juce::String (c.what) != "target is a folder";
        if (keepsOldFile)
            writeFile ("Lead.bppreset", "<BROVIKPAXPRESET name=\"Lead\" pitch=\"5\" mix=\"30\" drive=\"12\"/>");
        auto& presets = make();
        presets.load (presets.indexOf (keepsOldFile ? "Lead" : "Helium"));
        // Makes the state modified before the save, so the last check can tell that the failure
        // did not clear the mark.
        set (pids::pitch, value (pids::pitch) - 1);
        const auto oldBytes = folder.getChildFile ("Lead.bppreset").loadFileAsString();
        const int countBefore = presets.count();
        const int currentBefore = presets.currentIndex();

        c.breakIt();
        // Taken after the obstacle is in place, so the comparison below sees what the save itself
        // did.
        const auto listingBefore = folderListing();
        PaxPresets::SaveResult result;
        {
            // The limit lives just for this block. It must be lifted before the checks, whose own
            // output could otherwise be cut short when it goes to a file.
            std::optional<FileSizeLimit> limit;
            if (c.cutWrites)
                limit.emplace (64);
            result = presets.save ("Lead");
        }
        // Has to come before the next case or TearDown, which could not delete files from a
        // read-only folder.
        folder.setReadOnly (false);

        EXPECT_FALSE (result.saved);
        EXPECT_EQ (result.status, "Couldn't save the preset");
        if (keepsOldFile)
        {
            EXPECT_EQ (folder.getChildFile ("Lead.bppreset").loadFileAsString(), oldBytes);
        }
        EXPECT_EQ (folderListing(), listingBefore) << "no temporary file left behind";
        EXPECT_EQ (presets.count(), countBefore);
        EXPECT_EQ (presets.currentIndex(), currentBefore);
        EXPECT_TRUE (presets.isModified());
    }
}

TEST_F (Files, SavingANameTwoFilesCarrySelectsTheLastOfThem)
{
    writeFile ("x1.bppreset", "<P name=\"Dup\" pitch=\"1\"/>");
    writeFile ("x2.bppreset", "<P name=\"Dup\" pitch=\"2\"/>");
    auto& presets = make();
    ASSERT_TRUE (presets.save ("Dup").saved);
    // The save writes Dup.bppreset beside x1 and x2, and all three carry the same name at 48, 49
    // and 50.
    EXPECT_EQ (userNames(), (std::vector<juce::String>{ "Dup", "Dup", "Dup" }));
    // Selection after a save goes by name and the last match wins, so the current entry is x2 and
    // not the file just written.
    EXPECT_EQ (presets.currentIndex(), 50);
    EXPECT_EQ (presets.entry (50).file.getFileName(), "x2.bppreset");
}

TEST_F (Files, TheDialogProposesTheCurrentNameOrMyPax)
{
    // Without a name attribute the preset takes its name from the file, which is how "Lead" can be
    // looked up below.
    writeFile ("Lead.bppreset", "<P/>");
    auto& presets = make();
    struct Case
    {
        const char* current;
        const char* proposed;
    };
    for (const auto& c : { Case{ "Init", "My Pax" }, Case{ "Helium", "Helium" }, Case{ "Lead", "Lead" } })
    {
        presets.load (presets.indexOf (c.current));
        EXPECT_EQ (presets.proposedSaveName(), c.proposed);
    }

    // Saving a factory preset's name at once makes a user preset of that name.
    presets.load (presets.indexOf ("Helium"));
    ASSERT_TRUE (presets.save (presets.proposedSaveName()).saved);
    // "Helium" now exists twice, at 19 and 48. The save selects the user one, and the factory
    // entry keeps its place.
    EXPECT_EQ (presets.currentIndex(), 48);
    EXPECT_FALSE (presets.entry (presets.currentIndex()).factory);
    EXPECT_EQ (presets.entry (19).name, "Helium");

    // A current number past the list (a file removed outside) proposes "My Pax".
    folder.deleteRecursively();
    writeFile ("Lead.bppreset", "<P/>");
    presets.rescanUser();
    presets.load (49);
    folder.getChildFile ("Lead.bppreset").deleteFile();
    presets.rescanUser();
    EXPECT_EQ (presets.currentName(), "Init");
    EXPECT_EQ (presets.proposedSaveName(), "My Pax");
}

TEST_F (Files, DeletingTheCurrentUserPresetRescansAndShowsInit)
{
    struct Case
    {
        const char* what;
        const char* current;
        bool removeOutside; // the file is gone before the delete
        bool deletes;
        std::vector<juce::String> usersAfter;
        int currentAfter;
    };
    // Presets a and b sit at 48 and 49. Once a is gone, b moves up to 48, which would silently
    // become current if the number stayed, so the expected number is 0. The factory case refuses
    // and stays at 19.
    const Case cases[] = {
        { "user preset", "a", false, true, { "b" }, 0 },
        { "file already gone", "a", true, true, { "b" }, 0 },
        { "factory preset", "Helium", false, false, { "a", "b" }, 19 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        writeFile ("a.bppreset", "<P pitch=\"4\"/>");
        writeFile ("b.bppreset", "<P pitch=\"6\"/>");
        auto& presets = make();
        presets.load (presets.indexOf (c.current));
        // Moves the parameters off the stored preset, so that loading anything during the delete
        // would change the snapshot.
        set (pids::tone, value (pids::tone) + 1);
        const auto before = snapshot();
        // No rescan follows, so the list still holds an entry for the missing file. Deleting it
        // counts as done, because the file is gone either way.
        if (c.removeOutside)
            presets.entry (presets.currentIndex()).file.deleteFile();

        EXPECT_EQ (presets.canDeleteCurrent(), c.deletes);
        EXPECT_EQ (presets.deleteCurrent(), c.deletes);
        EXPECT_EQ (userNames(), c.usersAfter);
        EXPECT_EQ (presets.currentIndex(), c.currentAfter);
        EXPECT_TRUE (presets.isModified());
        EXPECT_EQ (snapshot(), before) << "nothing is loaded";
    }

    // A current number past the list has nothing to delete.
    folder.deleteRecursively();
    writeFile ("a.bppreset", "<P/>");
    auto& presets = make();
    presets.load (48);
    folder.getChildFile ("a.bppreset").deleteFile();
    presets.rescanUser();
    EXPECT_FALSE (presets.canDeleteCurrent());
    EXPECT_FALSE (presets.deleteCurrent());
    // With the file gone the list ends at 47. The rescan leaves the number at 48, where it points
    // at no entry, and the refused delete does not move it either.
    EXPECT_EQ (presets.currentIndex(), 48);
}

TEST_F (Files, MenuGroupsEndWithTheUserPresets)
{
    writeFile ("a.bppreset", "<P/>");
    writeFile ("b.bppreset", "<P/>");
    auto& presets = make();
    const auto groups = presets.menuGroups();
    ASSERT_EQ (groups.size(), 10u);
    EXPECT_EQ (groups.front().category, "INIT");
    EXPECT_EQ (groups.front().indices, std::vector<int>{ 0 });
    EXPECT_EQ (groups.back().category, "USER");
    EXPECT_EQ (groups.back().indices, (std::vector<int>{ 48, 49 }));
    // The counter runs on across the groups. As the last group ends at 49, every index from 0 to
    // 49 appears exactly once and in list order.
    int next = 0;
    for (const auto& g : groups)
        for (int i : g.indices)
            EXPECT_EQ (i, next++);
}

TEST_F (Files, MalformedFilesAreSkippedOrLimitedWithoutACrash)
{
    juce::MemoryBlock junk;
    // The fixed seed gives the same junk bytes on every run, so a failure can be repeated.
    juce::Random random (1234);
    for (int i = 0; i < 4096; ++i)
        junk.append (&(const char&) (char) random.nextInt (256), 1);
    folder.createDirectory();
    folder.getChildFile ("binary.bppreset").replaceWithData (junk.getData(), junk.getSize());
    writeFile ("words.bppreset", "just some words");
    writeFile ("empty.bppreset", "");
    writeFile ("cut.bppreset", "<BROVIKPAXPRESET name=\"cut\" pitch=\"3\"");
    // The two values that are not numbers are dropped one by one; the valid "fine" beside them
    // must survive.
    writeFile ("nan.bppreset", "<P name=\"nan\" pitch=\"NaN\" formant=\"nan\" fine=\"5\"/>");
    // 1e999 overflows even a double and is dropped like the written infinities. 1e39 is a finite
    // double beyond the float range, so it is kept as the largest float.
    writeFile ("inf.bppreset",
               "<P name=\"inf\" pitch=\"inf\" formant=\"-inf\" drive=\"1e999\" tone=\"1e39\" mix=\"50\"/>");
    // About 60,400 bytes, under the 64 KB that the scan accepts, so the parser does see it. The
    // pitch of 401 nines overflows to infinity and is dropped, while the tiny width underflows to
    // 0 and is kept.
    writeFile ("huge.bppreset", "<P name=\"" + juce::String::repeatedString ("x", 30000) + "\" pitch=\"9"
                                    + juce::String::repeatedString ("9", 400) + "\" width=\"0."
                                    + juce::String::repeatedString ("0", 30000) + "1\"/>");
    writeFile ("bom.bppreset", juce::String::fromUTF8 ("\xEF\xBB\xBF") + "<P name=\"bom\" pitch=\"2\"/>");
    writeFile ("secret.txt", "TOPSECRET");
    // The entity would pull the text of a neighbouring file into the preset's name. The file still
    // counts as a preset with its pitch, but that text must not appear.
    writeFile ("entity.bppreset", "<!DOCTYPE P [<!ENTITY % f SYSTEM \"secret.txt\"> <!ENTITY s %f;>]>"
                                  "<P name=\"&s;\" pitch=\"1\"/>");
    writeFile ("dtd.bppreset", "<!DOCTYPE P SYSTEM \"secret.dtd\"><P name=\"&s;\" pitch=\"1\"/>");
    // Really exists and defines the entity, so a parser that fetched the external DTD would be
    // caught by the name check.
    writeFile ("secret.dtd", "<!ENTITY s \"TOPSECRET\">");
    // Inside the root the parser recurses per level and never returns from a processing
    // instruction followed by text; only the root's attributes count.
    writeFile ("instruction.bppreset", "<P name=\"pi\" pitch=\"4\">\r<? ?>\r~ r</P>");
    // 9000 levels take about 63,000 bytes, close to the deepest nesting that fits under the 64 KB
    // limit.
    writeFile ("deep.bppreset", "<P name=\"deep\" pitch=\"6\">" + juce::String::repeatedString ("<a>", 9000)
                                    + juce::String::repeatedString ("</a>", 9000) + "</P>");

    auto& presets = make();
    std::map<juce::String, Values> read;
    for (int i = 48; i < presets.count(); ++i)
    {
        const auto e = presets.entry (i);
        // Keyed by file name, because the names inside these files may be huge or hold an
        // unresolved entity.
        read[e.file.getFileNameWithoutExtension()] = e.values;
        EXPECT_FALSE (e.name.contains ("TOPSECRET"));
    }

    // binary, words and empty are missing here because they must yield no entry at all. In the
    // others, an attribute that could not be used is missing from the values.
    const std::map<juce::String, Values> expected{
        { "cut", { { pids::pitch, 3 } } }, // the parser accepts an element left open at the end
        { "nan", { { pids::fine, 5 } } },
        { "inf", { { pids::tone, std::numeric_limits<float>::max() }, { pids::mix, 50 } } },
        { "huge", { { pids::width, 0 } } },
        { "bom", { { pids::pitch, 2 } } },
        { "entity", { { pids::pitch, 1 } } },
        { "dtd", { { pids::pitch, 1 } } },
        { "instruction", { { pids::pitch, 4 } } },
        { "deep", { { pids::pitch, 6 } } },
    };
    EXPECT_EQ (read, expected);
    EXPECT_EQ (presets.entry (presets.indexOf ("bom")).name, "bom");

    for (int i = 48; i < presets.count(); ++i)
    {
        // Set afresh before each load, so a pitch of -4 afterwards can be told from one left by
        // the previous preset.
        set (pids::pitch, -4);
        presets.load (i);
        for (const auto& id : pids::allIds())
        {
            auto* p = host.apvts.getParameter (id);
            const auto& range = p->getNormalisableRange();
            const float v = value (id);
            // Stored values may lie far outside the range, such as the largest float, so the
            // limiting has to happen on loading.
            EXPECT_TRUE (std::isfinite (v) && v >= range.start && v <= range.end) << id << " " << v;
        }
        if (!presets.entry (i).values.count (pids::pitch))
        {
            EXPECT_EQ (value (pids::pitch), -4.0f) << "a skipped value keeps the parameter's";
        }
    }
    // No other file here sets tone, so the value loaded from "inf" is still in place after the
    // loop.
    EXPECT_EQ (value (pids::tone), 100.0f); // from "inf": 1e39 is limited to the range
}

// The folder is scanned at every instantiation (a host's plug-in scan too): only regular files
// of at most 64 KB are read, links followed, and nothing there may block or read forever.
TEST_F (Files, TheScanReadsOnlyRegularFilesOfAtMost64KB)
{
    const juce::String small = "<P name=\"ok\" pitch=\"2\"/>";
    // Pads with spaces after the root element, so the file stays a valid preset of exactly the
    // given size; the text is ASCII, one byte per character.
    const auto padded = [&] (int bytes) { return small + juce::String::repeatedString (" ", bytes - small.length()); };
    // Used for its side effect of creating the folder. The file is deleted at once because mkfifo
    // needs an unused path.
    writeFile ("a-fifo.bppreset", {}).deleteFile();
    ASSERT_EQ (mkfifo (folder.getChildFile ("a-fifo.bppreset").getFullPathName().toRawUTF8(), 0600), 0);
    const auto elsewhere = root.getChildFile ("elsewhere.xml");
    ASSERT_TRUE (elsewhere.replaceWithText ("<P name=\"linked\" pitch=\"3\"/>"));
    // Relative targets resolve from the preset folder, so "../../elsewhere.xml" is the file in the
    // root. The two devices never reach an end, one link leads nowhere and one leads to a folder;
    // d-linked is the one that must be read.
    const std::pair<const char*, const char*> links[] = {
        { "b-zero.bppreset", "/dev/zero" },
        { "c-urandom.bppreset", "/dev/urandom" },
        { "d-linked.bppreset", "../../elsewhere.xml" },
        { "e-dangling.bppreset", "nowhere.xml" },
        { "f-folder.bppreset", ".." },
    };
    for (const auto& [name, target] : links)
        ASSERT_EQ (symlink (target, folder.getChildFile (name).getFullPathName().toRawUTF8()), 0) << name;
    // The two sides of the limit: 65,536 bytes are read, 65,537 are not.
    writeFile ("g-64k.bppreset", padded (64 * 1024));
    writeFile ("h-64k-and-one.bppreset", padded (64 * 1024 + 1));
    // 100 MB that cost nothing to make (and must cost nothing to skip).
    const auto big = writeFile ("i-100mb.bppreset", small);
    // Extends the file without writing data. It begins with a valid preset, so its size is what
    // must keep it out.
    ASSERT_EQ (truncate (big.getFullPathName().toRawUTF8(), 100 << 20), 0);

    // Scanned on another thread, so that a scan stuck on the FIFO fails the test (after a
    // writer is let in to free it) instead of hanging it.
    auto scan = std::async (std::launch::async,
                            [&]
                            {
                                make();
                                return userNames();
                            });
    const auto bound = std::chrono::seconds (20);
    if (scan.wait_for (bound) != std::future_status::ready)
    {
        // With O_NONBLOCK this open fails instead of waiting when nobody is reading the FIFO. If
        // the scan is stuck there, the open releases it and the close gives it the end of the
        // file.
        const int unblock =
            open (folder.getChildFile ("a-fifo.bppreset").getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (unblock >= 0)
            close (unblock);
        // The scan uses this test's locals and fixture by reference, so it has to finish before
        // the test returns.
        scan.wait();
        FAIL() << "the scan was still blocked after " << bound.count() << " s";
    }
    // "linked" comes through the link and "ok" from the 64 KB file. The two oversized files also
    // carry the name "ok", so reading either would add a second one.
    const std::vector<juce::String> expected{ "linked", "ok" };
    EXPECT_EQ (scan.get(), expected);
}

// The preset list: the factory table, user files as entries, loading, the modified mark,
// stepping and the state-restore selection.
#include "Eventually.h"
#include "PresetTestHost.h"

#include <limits>
#include <set>
#include <thread>

using brovik::PaxPresets;
using paxtest::Values;

namespace
{
// Adds nothing to PresetTest; deriving an empty class gives these tests a suite name of their own,
// as TEST_F takes the suite name from the fixture class.
class Library : public paxtest::PresetTest
{
};

// A parameter stores its default normalised to 0..1, while preset values are in the parameter's
// own units, so the default is converted before the two are compared. The id must exist in the
// layout, as the pointer is used unchecked.
float layoutDefault (juce::AudioProcessorValueTreeState& apvts, const juce::String& id)
{
    auto* p = apvts.getParameter (id);
    return p->convertFrom0to1 (p->getDefaultValue());
}
} // namespace

TEST_F (Library, FactoryTableComesFirstWithInitValuesEqualToTheParameterDefaults)
{
    auto& presets = make();
    ASSERT_EQ (presets.count(), 48);

    const char* categories[] = { "INIT", "PITCH", "FORMANT", "CHIPMUNK", "TUNE", "ROBOT", "DOUBLE", "FX", "MIDI" };
    // In step with categories: the sizes add up to 48 (1 + 7 + 9 + 5 + 8 + 5 + 6 + 4 + 3), so the
    // groups account for the whole factory table. Adding a factory preset means changing its size
    // here and the totals in this test.
    const int sizes[] = { 1, 7, 9, 5, 8, 5, 6, 4, 3 };
    const auto groups = presets.menuGroups();
    // An ASSERT, because the loop below indexes both arrays by group number and would read past
    // their ends if there were more groups than categories.
    ASSERT_EQ (groups.size(), std::size (categories));
    for (size_t g = 0; g < groups.size(); ++g)
    {
        EXPECT_EQ (groups[g].category, categories[g]);
        EXPECT_EQ ((int) groups[g].indices.size(), sizes[g]) << categories[g];
    }

    // A set drops duplicates, so a size of 48 at the end proves the factory names distinct. Lookup
    // by name depends on that: a repeated name would hide the later entry.
    std::set<juce::String> names;
    for (int i = 0; i < presets.count(); ++i)
    {
        const auto e = presets.entry (i);
        names.insert (e.name);
        EXPECT_TRUE (e.factory);
        EXPECT_EQ (e.file, juce::File());
        // There are 17 parameters and a factory entry holds 16 of them; the one left out is live,
        // so that loading a factory preset cannot switch it.
        EXPECT_EQ (e.values.size(), 16u) << e.name;
        EXPECT_EQ (e.values.count (pids::live), 0u) << e.name;
    }
    EXPECT_EQ (names.size(), 48u);

    const auto init = presets.entry (0);
    EXPECT_EQ (init.name, "Init");
    for (const auto& [id, v] : init.values)
        EXPECT_EQ (v, layoutDefault (host.apvts, id)) << id;
}

TEST_F (Library, FactoryRowsHoldTheirValues)
{
    struct Row
    {
        int index;
        const char* name;
        Values values; // every other ID holds its Init value
    };
    const Row rows[] = {
        { 4, "Ad-lib +5", { { pids::pitch, 5 }, { pids::formant, 0.5f } } },
        { 21, "Chopped & Screwed", { { pids::pitch, -6 }, { pids::link, 1 }, { pids::tone, -25 } } },
        { 29,
          "Tuned Crunch",
          { { pids::mode, 1 },
            { pids::key, 9 },
            { pids::scale, 2 },
            { pids::drive, 35 },
            { pids::tone, 20 },
            { pids::output, -1 } } },
        { 33,
          "Robot Crunch",
          { { pids::mode, 2 },
            { pids::robotNote, 50 },
            { pids::drive, 45 },
            { pids::tone, 25 },
            { pids::output, -1.5f } } },
        { 35, "Thick Double", { { pids::fine, 12 }, { pids::dbl, 1 }, { pids::width, 100 } } },
        { 47, "MIDI Octave Down", { { pids::mode, 3 }, { pids::pitch, -12 }, { pids::glide, 10 } } },
    };
    auto& presets = make();
    // Rows list just their differences from Init. Thick Double, for example, replaces fine 0, dbl
    // 0 and width 80 with 12, 1 and 100, and the other 13 values stay. The whole maps are then
    // compared, so a stray change to an unlisted parameter fails too.
    const auto init = presets.entry (0).values;
    for (const auto& row : rows)
    {
        const auto e = presets.entry (row.index);
        EXPECT_EQ (e.name, row.name);
        auto expected = init;
        for (const auto& [id, v] : row.values)
            expected[id] = v;
        EXPECT_EQ (e.values, expected) << row.name;
    }
}

TEST_F (Library, LoadingSetsExactlyTheEntrysValues)
{
    struct Case
    {
        const char* what;
        const char* fileText; // a user file "u.bppreset", or none
        const char* preset;
        Values before;
        Values changed; // what the load changes; every other parameter keeps its value
    };
    const Values init{ { pids::mode, 0 },   { pids::pitch, 0 },  { pids::fine, 0 },   { pids::formant, 0 },
                       { pids::link, 0 },   { pids::key, 0 },    { pids::scale, 0 },  { pids::robotNote, 48 },
                       { pids::retune, 0 }, { pids::glide, 15 }, { pids::mix, 100 },  { pids::drive, 0 },
                       { pids::tone, 0 },   { pids::dbl, 0 },    { pids::width, 80 }, { pids::output, 0 } };
    // Each of the 16 preset parameters differs here from its Init value, so a load that skips one
    // of them shows up in the snapshot.
    const Values moved{ { pids::mode, 2 },    { pids::pitch, -5 }, { pids::fine, 40 },  { pids::formant, 3.5f },
                        { pids::link, 1 },    { pids::key, 7 },    { pids::scale, 6 },  { pids::robotNote, 70 },
                        { pids::retune, 50 }, { pids::glide, 80 }, { pids::mix, 20 },   { pids::drive, 90 },
                        { pids::tone, -70 },  { pids::dbl, 1 },    { pids::width, 10 }, { pids::output, -12 },
                        { pids::live, 0 } };
    // Hard Tune Chromatic is Init with mode 1. Starting from moved, the load must therefore take
    // key from 7 back to 0 as well.
    auto tune = init;
    tune[pids::mode] = 1;

    // The files show how attributes become values. An absent one leaves its parameter alone.
    // Numbers are held to the parameter's range: pitch 40 becomes 12 and key -3 becomes 0. 1e39 is
    // beyond the largest float, yet must still end at formant's upper limit, 12. Text is read up
    // to the first character that is not part of a number, after leading spaces: " 7ab" gives 7
    // and "up" gives 0. The root tag's name does not matter.
    const Case cases[] = {
        { "Init leaves LIVE", nullptr, "Init", moved, init },
        { "Hard Tune Chromatic resets key", nullptr, "Hard Tune Chromatic", moved, tune },
        { "a pitch-only file changes only pitch",
          "<BROVIKPAXPRESET pitch=\"3\"/>",
          "u",
          moved,
          { { pids::pitch, 3 } } },
        { "a live attribute applies",
          "<X name=\"u\" live=\"1\" mix=\"55\"/>",
          "u",
          moved,
          { { pids::live, 1 }, { pids::mix, 55 } } },
        { "out of range values are limited",
          "<X name=\"u\" pitch=\"40\" key=\"-3\" output=\"-1e30\" formant=\"1e39\"/>",
          "u",
          moved,
          { { pids::pitch, 12 }, { pids::key, 0 }, { pids::output, -24 }, { pids::formant, 12 } } },
        { "text without a number is 0",
          "<X name=\"u\" pitch=\"up\" drive=\" 7ab\"/>",
          "u",
          moved,
          { { pids::pitch, 0 }, { pids::drive, 7 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Clears the file of the case before, so that u.bppreset exists just for the cases that
        // bring one. The new file has to be in place before make(), since no rescan follows.
        folder.deleteRecursively();
        if (c.fileText != nullptr)
            writeFile ("u.bppreset", c.fileText);
        auto& presets = make();
        set (c.before);
        // Taken after the parameters are set and before the load, so it holds what they really
        // contain, including those the case does not mention. The case's changes are then laid
        // over it.
        auto expected = snapshot();
        for (const auto& [id, v] : c.changed)
            expected[id] = v;

        const int index = presets.indexOf (c.preset);
        ASSERT_GE (index, 0);
        presets.load (index);
        EXPECT_EQ (snapshot(), expected);
        EXPECT_EQ (presets.currentIndex(), index);
        EXPECT_EQ (presets.currentName(), c.preset);
        EXPECT_FALSE (presets.isModified());
    }
}

TEST_F (Library, UserFilesAreNamedAndOrderedByPathIgnoringCase)
{
    writeFile ("b.bppreset", "<BROVIKPAXPRESET name=\"\" pitch=\"1\"/>");
    writeFile ("C.bppreset", "<BROVIKPAXPRESET pitch=\"2\"/>");
    writeFile ("a.bppreset", "<Anything name=\"Alpha\"/>");
    writeFile ("sub/0.bppreset", "<BROVIKPAXPRESET name=\"In a sub-folder\"/>");
    writeFile ("notes.txt", "<BROVIKPAXPRESET name=\"Not a preset\"/>");
    // A directory whose name has the preset extension must not become an entry, nor may the text
    // file or the preset in the sub-folder.
    folder.getChildFile ("dir.bppreset").createDirectory();

    auto& presets = make();
    // The order comes from the file paths, not the preset names: a, b, C, where a case-sensitive
    // order would put C first. An empty name attribute is kept as an empty name; with no such
    // attribute, the file's name without its extension is used.
    EXPECT_EQ (userNames(), (std::vector<juce::String>{ "Alpha", "", "C" }));
    const auto b = presets.entry (49);
    EXPECT_EQ (b.category, "USER");
    EXPECT_FALSE (b.factory);
    EXPECT_EQ (b.file, folder.getChildFile ("b.bppreset"));
    EXPECT_EQ (b.values, (Values{ { pids::pitch, 1 } }));
    // The name attribute is not a parameter value, so a file with nothing else gives an entry that
    // changes nothing when loaded.
    EXPECT_TRUE (presets.entry (48).values.empty());
}

TEST_F (Library, RescanKeepsTheCurrentNumberEvenWhenItNowDenotesAnotherEntry)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> remove, add;
        const char* nameAfter; // of entry 49, the current one
    };
    // User entries start at 48, so a, b and c are 48, 49 and 50 and b is current. Without a, c
    // moves down to 49; with 0 added in front, a moves up to 49. With b and c gone the list ends
    // at 48: the current number stays 49, past the end, and the name reads as Init.
    const Case cases[] = {
        { "unchanged folder", {}, {}, "b" },
        { "an earlier file removed", { "a" }, {}, "c" },
        { "an earlier file added", {}, { "0" }, "a" },
        { "the list shrank below it", { "b", "c" }, {}, "Init" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        for (auto* n : { "a", "b", "c" })
            writeFile (juce::String (n) + ".bppreset", "<P/>");
        auto& presets = make();
        presets.load (49);
        ASSERT_EQ (presets.currentName(), "b");

        for (auto* n : c.remove)
            folder.getChildFile (juce::String (n) + ".bppreset").deleteFile();
        for (auto* n : c.add)
            writeFile (juce::String (n) + ".bppreset", "<P/>");
        presets.rescanUser();
        EXPECT_EQ (presets.currentIndex(), 49);
        EXPECT_EQ (presets.currentName(), c.nameAfter);
        EXPECT_EQ (presets.entry (47).name, "MIDI Octave Down");
    }
}

TEST_F (Library, LoadingAnInvalidIndexChangesNothing)
{
    writeFile ("u.bppreset", "<P pitch=\"4\"/>");
    auto& presets = make();
    // Run with the mark both off and on, because a refused load must neither set nor clear it.
    // count() is 49 here, the first number past the end; the two int limits would expose index
    // arithmetic that overflows.
    for (const bool wasModified : { false, true })
        for (const int index :
             { -1, presets.count(), std::numeric_limits<int>::max(), std::numeric_limits<int>::min() })
        {
            SCOPED_TRACE (juce::String (index) + (wasModified ? " modified" : " clean"));
            presets.load (3);
            if (wasModified)
                set (pids::drive, 33);
            const auto before = snapshot();
            presets.load (index);
            EXPECT_EQ (snapshot(), before);
            EXPECT_EQ (presets.currentIndex(), 3);
            EXPECT_EQ (presets.isModified(), wasModified);
        }
}

TEST_F (Library, AnyParameterMovedAfterALoadMarksModifiedButTheLoadItselfDoesNot)
{
    auto& presets = make();
    EXPECT_FALSE (presets.isModified());
    for (const auto& id : pids::allIds())
    {
        SCOPED_TRACE (id);
        // Helium, like the other factory presets, does not hold live, so loading it would not undo
        // the flip this loop makes to live itself.
        set (pids::live, 0);
        presets.load (19); // "Helium" changes several parameters
        EXPECT_FALSE (presets.isModified());

        auto* p = host.apvts.getParameter (id);
        // Jumps to the far end of the normalised range, so the value really changes whatever the
        // load left there: 0.5 goes to 1, and 0.8 goes to 0.
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.0f : 1.0f);
        EXPECT_TRUE (presets.isModified());
    }

    // A change from another thread (automation) counts too.
    presets.load (0);
    std::thread automation ([this] { set (pids::mix, 10); });
    // Joined before the check, so the change is complete when the mark is read. Mix goes from
    // Init's 100 to 10, a real change.
    automation.join();
    EXPECT_TRUE (presets.isModified());
}

TEST_F (Library, StepsWrapAroundBothEnds)
{
    writeFile ("u1.bppreset", "<P/>");
    writeFile ("u2.bppreset", "<P/>");
    auto& presets = make();
    ASSERT_EQ (presets.count(), 50);
    struct Case
    {
        int from;
        bool forward;
        int to;
    };
    // With 50 entries the last is 49, so the first two cases wrap. The last one crosses from the
    // factory table to the user files, which step as one list; it must stay last, since the name
    // check after the loop expects u1, entry 48.
    const Case cases[] = { { 49, true, 0 }, { 0, false, 49 }, { 10, true, 11 }, { 10, false, 9 }, { 47, true, 48 } };
    for (const auto& c : cases)
    {
        presets.load (c.from);
        set (pids::tone, 5); // stepping loads, so the mark clears again
        if (c.forward)
            presets.next();
        else
            presets.previous();
        EXPECT_EQ (presets.currentIndex(), c.to) << c.from << (c.forward ? " next" : " previous");
        EXPECT_FALSE (presets.isModified());
    }
    EXPECT_EQ (presets.currentName(), "u1");
}

TEST_F (Library, SelectByNameTakesTheFirstExactMatchWithoutApplyingIt)
{
    writeFile ("a.bppreset", "<P name=\"Chipmunk\" pitch=\"-9\"/>");
    writeFile ("b.bppreset", "<P name=\"Mine\"/>");
    struct Case
    {
        const char* name;
        bool modified;
        bool found;
        int index;
    };
    // The cases build on each other, as one preset list serves them all. Chipmunk exists as
    // factory entry 18 and as user entry 48, and the first one wins. It leaves index 18 with the
    // mark set, so the three failing names after it, which pass false, show that a miss changes
    // neither.
    const Case cases[] = {
        { "Mine", true, true, 49 },       { "Init", false, true, 0 },    { "Chipmunk", true, true, 18 },
        { "chipmunk", false, false, 18 }, { "Mine ", false, false, 18 }, { "", false, false, 18 },
    };
    auto& presets = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = snapshot();
        const bool modifiedBefore = presets.isModified();
        EXPECT_EQ (presets.selectByName (c.name, c.modified), c.found);
        EXPECT_EQ (presets.currentIndex(), c.index);
        EXPECT_EQ (presets.isModified(), c.found ? c.modified : modifiedBefore);
        EXPECT_EQ (snapshot(), before);
    }
}

TEST_F (Library, ListingAndLookUpForTools)
{
    writeFile ("z.bppreset", "<P name=\"Zed\"/>");
    auto& presets = make();
    const auto items = presets.list();
    ASSERT_EQ (items.size(), 49u);
    EXPECT_EQ (items[0].index, 0);
    EXPECT_EQ (items[0].category, "INIT");
    EXPECT_EQ (items[48].index, 48);
    EXPECT_EQ (items[48].category, "USER");
    EXPECT_EQ (items[48].name, "Zed");
    EXPECT_EQ (presets.indexOf ("Zed"), 48);
    EXPECT_EQ (presets.indexOf ("Radio Robot"), 34);
    EXPECT_EQ (presets.indexOf ("radio robot"), -1);
    EXPECT_EQ (presets.entry (48).values.size(), 0u);
    // One past the last entry: an invalid number gives an empty entry instead of failing.
    EXPECT_EQ (presets.entry (49).name, "");
}

TEST (PresetFolder, IsBrovikPaxPresetsInTheMusicFolder)
{
    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    EXPECT_EQ (PaxPresets::presetFolder(), music.getChildFile ("Brovik Pax/Presets"));
}

TEST_F (Library, StateCallsOnAnotherThreadSurviveRescans)
{
    for (int i = 0; i < 30; ++i)
        writeFile ("p" + juce::String (i) + ".bppreset", "<P name=\"User " + juce::String (i) + "\" pitch=\"1\"/>");
    auto& presets = make();
    // With 48 factory and 30 user entries, 60 is a user entry, and it stays within the list when
    // one file is deleted.
    presets.load (60);

    std::atomic<bool> stop{ false };
    std::atomic<int> reads{ 0 };
    std::thread hostThread (
        [&]
        {
            while (!stop.load())
            {
                const auto name = presets.currentName();
                // Rescans shift which file a number denotes, so any user name is valid here, and
                // Init is what a number past the end reads as. Other text would mean the list was
                // read while being replaced.
                EXPECT_TRUE (name == "Init" || name.startsWith ("User ")) << name;
                presets.selectByName ("User 12", presets.isModified());
                // Finds nothing while p29 is deleted, so the result is not checked; what matters
                // is that the lookup runs against a list that is changing.
                presets.selectByName ("User 29", true);
                ++reads;
            }
        });
    // At least 400 rescans, and on until the other thread has made its calls among them often:
    // how far it gets meanwhile depends on the scheduler.
    paxtest::WaitLimit limit;
    // The time limit overrides both counts, so a stalled thread cannot keep the test running for
    // ever; the check at the end then reports it.
    for (int i = 0; (i < 400 || reads.load() < 100) && !limit.reached(); ++i)
    {
        // Alternating makes the list change length, 77 then 78 entries, on successive rescans,
        // instead of being rebuilt with the same content.
        if (i % 2 == 0)
            folder.getChildFile ("p29.bppreset").deleteFile();
        else
            writeFile ("p29.bppreset", "<P name=\"User 29\"/>");
        presets.rescanUser();
    }
    stop = true;
    // The thread uses presets, stop and reads by reference, so it must end before they go out of
    // scope. Nothing between its start and this join may leave the test early, for destroying a
    // thread that is still joinable ends the program.
    hostThread.join();
    EXPECT_TRUE (limit.notReached ("the other thread had made its calls often"));
}

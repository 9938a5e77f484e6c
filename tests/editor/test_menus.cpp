// The menus' items, what their results do, the save dialog and the late-callback guard.
#include "EditorFixture.h"
#include "OnScreen.h"

#include "editor/Menus.h"
#include "editor/SaveDialog.h"

namespace
{
// A flat copy of one popup menu entry, so that a test can compare plain values. Nested groups sit
// in sub, which is empty for an entry that opens no submenu.
struct Item
{
    int id;
    juce::String text;
    bool enabled, ticked, separator;
    std::vector<Item> sub;
};

// Walks one level of the menu and calls itself for each submenu. Separators are kept as items, so
// they count towards the sizes and positions the tests check.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        out.push_back ({ i.itemID, i.text, i.isEnabled, i.isTicked, i.isSeparator,
                         i.subMenu != nullptr ? itemsOf (*i.subMenu) : std::vector<Item>{} });
    }
    return out;
}

struct MenuTest : paxtest::EditorFixture
{
    void TearDown() override
    {
        // Has to run before the base teardown, while the processor can still be asked for its
        // folder. It removes whatever presets a test saved there, so they can't add to the counts
        // another test expects.
        processor.presets.folder().deleteRecursively();
        EditorFixture::TearDown();
    }

    brovik::PaxPresets& presets() { return processor.presets; }
};

// Checks the tie between menu ids and the preset list: an id is the preset's index plus one,
// counted on through all the groups. Zero has to stay free because JUCE reports it for a menu
// closed without a choice.
TEST_F (MenuTest, PresetMenuGroupsTheListByCategory)
{
    presets().load (5);
    const auto items = itemsOf (brovik::menus::presetMenu (presets()));
    const char* groups[] = { "Init", "PITCH", "FORMANT", "CHIPMUNK", "TUNE", "ROBOT", "DOUBLE", "FX", "MIDI" };
    // Nine groups, then a separator and the two commands for saving and opening the folder.
    ASSERT_EQ (items.size(), 9u + 3u);
    int id = 1;
    for (size_t g = 0; g < 9; ++g)
    {
        EXPECT_EQ (items[g].text, juce::String (groups[g]));
        // Init is a direct entry without a submenu. It uses up id 1, so the first entry under
        // PITCH has id 2.
        if (g == 0)
        {
            EXPECT_EQ (items[0].id, 1);
            EXPECT_FALSE (items[0].ticked);
            EXPECT_TRUE (items[0].sub.empty());
            ++id;
            continue;
        }
        ASSERT_FALSE (items[g].sub.empty()) << groups[g];
        for (const auto& entry : items[g].sub)
        {
            EXPECT_EQ (entry.id, id);
            EXPECT_EQ (entry.text, presets().entry (id - 1).name);
            // Index 5 was loaded above, so only id 6 may carry the tick.
            EXPECT_EQ (entry.ticked, id == 6);
            ++id;
        }
    }
    EXPECT_EQ (id, 49); // 48 factory presets: ids 1 … 48
    EXPECT_TRUE (items[9].separator);
    EXPECT_EQ (items[10].id, brovik::menus::presetSaveAs);
    EXPECT_EQ (items[10].text, "Save as...");
    EXPECT_EQ (items[11].id, brovik::menus::presetOpenFolder);
    EXPECT_EQ (items[11].text, "Open presets folder");

    // Id 31 selects index 30. The mode value shows that the preset's parameters were loaded too,
    // not just its index.
    editor->presetMenuChosen (31); // "Robot C3"
    EXPECT_EQ (presets().currentIndex(), 30);
    EXPECT_EQ (processor.apvts.getRawParameterValue (pids::mode)->load(), 2.0f);
    // Zero is a dismissed menu and the others lie far above the 48 preset ids. The preset loaded
    // just before has to stay current after each of them.
    for (int ignored : { 0, 10000, 10003, 20000 })
    {
        editor->presetMenuChosen (ignored);
        EXPECT_EQ (presets().currentIndex(), 30) << ignored;
    }
}

TEST_F (MenuTest, SavingAddsAUserGroupAndDeletingTicksInitAgain)
{
    presets().load (0);
    EXPECT_EQ (presets().proposedSaveName(), "My Pax");

    // Builds the menu afresh on each call, because the enabled state is passed in when the menu is
    // made. Item 0 is the delete command.
    const auto mainItems = [this] { return itemsOf (brovik::menus::mainMenu (presets().canDeleteCurrent())); };
    EXPECT_FALSE (mainItems()[0].enabled); // a factory preset is current

    // The stored name loses the outer blanks, the slash and the colon. The blanks on both sides of
    // the slash stay, which gives two in a row: "Lead  Chorus 2". The status line shows the text
    // as typed, only in capitals.
    const juce::String typed = "  Lead / Chorus: 2  ";
    editor->saveChosen (typed);
    EXPECT_EQ (editor->statusText().text, ("Preset saved: " + typed).toUpperCase());
    EXPECT_EQ (presets().currentName(), "Lead  Chorus 2");
    EXPECT_EQ (presets().proposedSaveName(), "Lead  Chorus 2");

    auto items = itemsOf (brovik::menus::presetMenu (presets()));
    ASSERT_EQ (items.size(), 10u + 3u);
    EXPECT_EQ (items[9].text, "USER");
    ASSERT_EQ (items[9].sub.size(), 1u);
    // The first user preset follows the 48 factory ones: index 48, id 49.
    EXPECT_EQ (items[9].sub[0].id, 49);
    EXPECT_TRUE (items[9].sub[0].ticked);
    EXPECT_TRUE (mainItems()[0].enabled);

    // Moves pitch away from Init's value of 0 before deleting. If the deletion loaded Init instead
    // of only selecting it, the check for 7 below would fail.
    setParam (pids::pitch, 7.0f);
    editor->mainMenuChosen (brovik::menus::deleteUserPreset);
    EXPECT_EQ (presets().currentIndex(), 0);
    EXPECT_EQ (presets().count(), 48);
    EXPECT_EQ (processor.apvts.getRawParameterValue (pids::pitch)->load(), 7.0f); // nothing loaded
    items = itemsOf (brovik::menus::presetMenu (presets()));
    EXPECT_TRUE (items[0].ticked);
    EXPECT_EQ (items.size(), 9u + 3u);

    // A name of nothing but blanks is refused, and the status line says so only for a while.
    editor->saveChosen ("   ");
    EXPECT_EQ (editor->statusText().text, "COULDN'T SAVE THE PRESET");
    tick (3001);
    EXPECT_NE (editor->statusText().text, "COULDN'T SAVE THE PRESET");
}

// Ids are checked next to positions because the two differ: About has id 3 but comes last, after
// ids 4 to 6. Inserting an item moves the positions, while the ids have to keep matching what the
// editor handles.
TEST_F (MenuTest, MainMenuItemsAndResetToInit)
{
    const auto items = itemsOf (brovik::menus::mainMenu (true));
    ASSERT_EQ (items.size(), 8u);
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (items[0].text, "Delete this user preset");
    EXPECT_EQ (items[1].id, 2);
    EXPECT_EQ (items[1].text, "Reset to Init");
    EXPECT_TRUE (items[2].separator);
    EXPECT_EQ (items[3].id, 4);
    EXPECT_EQ (items[3].text, "Export Melody as MIDI");
    EXPECT_FALSE (items[3].enabled); // no clip
    EXPECT_EQ (items[4].id, 5);
    EXPECT_EQ (items[4].text, "Detect Key");
    EXPECT_FALSE (items[4].enabled);
    EXPECT_EQ (items[5].id, 6);
    EXPECT_EQ (items[5].text, "Show Pitch Curve");
    EXPECT_TRUE (items[5].enabled);
    EXPECT_FALSE (items[5].ticked);
    EXPECT_TRUE (items[6].separator);
    EXPECT_EQ (items[7].id, 3);
    EXPECT_EQ (items[7].text, "About Brovik Pax");
    // The first argument governs the delete item. The other two, left out above, together enable
    // the melody and key items and tick the pitch curve.
    const auto withClip = itemsOf (brovik::menus::mainMenu (false, true, true));
    EXPECT_TRUE (withClip[3].enabled);
    EXPECT_TRUE (withClip[4].enabled);
    EXPECT_TRUE (withClip[5].ticked);

    // Chosen without a clip (a host can keep a menu open while the clip goes), they say so.
    editor->mainMenuChosen (brovik::menus::exportMelody);
    EXPECT_EQ (editor->statusText().text, "NO CLIP TO TAKE THE MELODY FROM");
    editor->mainMenuChosen (brovik::menus::detectKey);
    EXPECT_EQ (editor->statusText().text, "NO CLIP TO DETECT THE KEY OF");

    // Calls the handler directly, so the refusal has to come from the handler itself and not from
    // the greyed item.
    presets().load (6);
    editor->mainMenuChosen (brovik::menus::deleteUserPreset); // a factory preset: nothing happens
    EXPECT_EQ (presets().currentIndex(), 6);
    editor->mainMenuChosen (brovik::menus::resetToInit);
    EXPECT_EQ (presets().currentIndex(), 0);
    EXPECT_EQ (processor.apvts.getRawParameterValue (pids::pitch)->load(), 0.0f);

    // The text is compared by line number, blank lines included. The last line holds the version,
    // so this check has to change along with it.
    const auto about = juce::StringArray::fromLines (brovik::menus::aboutMessage());
    ASSERT_EQ (about.size(), 8);
    EXPECT_EQ (about[0], "Brovik Pax Free");
    EXPECT_EQ (about[2], "");
    EXPECT_EQ (about[3], "Made for monophonic vocals (one voice at a time).");
    EXPECT_EQ (about[7], "Version 1.2.0");
}

// An alert window measures the screen it opens on: this part needs a display (xvfb-run).
TEST_F (MenuTest, SaveDialogAndAboutBoxUnderADisplay)
{
    if (!paxtest::haveDisplay())
        GTEST_SKIP() << "no display";
    auto dialog = brovik::savedialog::create (presets().proposedSaveName(), editor.get(), &editor->lookAndFeel);
    EXPECT_EQ (dialog->getName(), "Save preset");
    EXPECT_EQ (brovik::savedialog::typedName (*dialog), "My Pax");
    ASSERT_EQ (dialog->getNumButtons(), 2);
    // The open dialog was filled while Init was current. Loading a factory preset now lets the
    // second dialog below show that the proposed name follows the current preset.
    presets().load (3);
    auto about = brovik::menus::aboutBox (editor.get());
    EXPECT_EQ (about->getName(), "About Brovik Pax");
    EXPECT_EQ (about->getNumButtons(), 1);
    // The cast gives both pointers one type, which a braced list in a range-for needs.
    for (auto* window : { (juce::AlertWindow*) about.get(), dialog.get() })
    {
        window->setLookAndFeel (&editor->lookAndFeel);
        const auto image = window->createComponentSnapshot (window->getLocalBounds());
        auto file = juce::File (PAX_BINARY_DIR)
                        .getChildFile ("pictures")
                        .getChildFile (window == about.get() ? "editor_about.png" : "editor_save_dialog.png");
        file.getParentDirectory().createDirectory();
        // A JUCE file output stream appends to an existing file, so an old picture has to go first
        // or the new one would land behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        // Detaches the window again, so it doesn't go on referring to a look and feel that belongs
        // to the editor.
        window->setLookAndFeel (nullptr);
    }
    dialog = brovik::savedialog::create (presets().proposedSaveName(), editor.get());
    EXPECT_EQ (brovik::savedialog::typedName (*dialog), presets().entry (3).name);
}

// Counts what a parameter reports to its listeners. A complete gesture adds one to begins and one
// to ends.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int changes = 0, begins = 0, ends = 0;
};

TEST_F (MenuTest, ScaleMenuTicksTheCurrentScaleAndSetsItInOneGesture)
{
    setParam (pids::scale, 3.0f);
    const auto items = itemsOf (brovik::menus::scaleMenu (3));
    ASSERT_EQ (items.size(), 8u);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_EQ (items[(size_t) i].text, juce::String (pax::scaleName (i)));
        EXPECT_EQ (items[(size_t) i].ticked, i == 3);
    }

    auto* scale = processor.apvts.getParameter (pids::scale);
    GestureCounter counter;
    scale->addListener (&counter);
    // Id 4 is index 3, which is already set. Choosing it again still makes one full gesture and
    // one change notice.
    editor->scaleMenuChosen (4); // the ticked scale again
    EXPECT_EQ (counter.begins, 1);
    EXPECT_EQ (counter.ends, 1);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_EQ (processor.apvts.getRawParameterValue (pids::scale)->load(), 3.0f);
    editor->scaleMenuChosen (8);
    // The button text is read only after a tick. Id 8 is index 7, the last scale.
    tick();
    EXPECT_EQ (editor->scaleButton.getButtonText(), "DORIAN");
    EXPECT_EQ (counter.begins, 2);
    // The counter is a local object and the parameter outlives it, so it must be taken off the
    // list before the test returns.
    scale->removeListener (&counter);
}

// A menu can answer after its editor has closed. The wrapped callback has to notice that and leave
// the processor, which lives on, untouched.
TEST_F (MenuTest, ALateMenuCallbackDoesNothing)
{
    auto dismissed = brovik::BrovikPaxEditor::guarded (editor.get(), &brovik::BrovikPaxEditor::presetMenuChosen);
    dismissed (0);
    EXPECT_EQ (presets().currentIndex(), 0);

    auto late = brovik::BrovikPaxEditor::guarded (editor.get(), &brovik::BrovikPaxEditor::presetMenuChosen);
    editor.reset();
    // With a live editor, id 7 would load index 6.
    late (7);
    EXPECT_EQ (presets().currentIndex(), 0);
}
} // namespace

#if JUCE_LINUX
// The folder reaches the file manager as one argument: blanks, quotes and shell syntax in the
// path are not interpreted.
TEST (PresetsFolder, ReachesTheFileManagerAsOneArgument)
{
    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pax-open", "");
    ASSERT_TRUE (root.createDirectory().wasOk());
    const auto out = root.getChildFile ("args.txt");
    const auto opener = root.getChildFile ("opener.sh");
    // The script writes its argument count and its first argument on separate lines. The last
    // parameter asks for bare line feeds, since a carriage return after /bin/sh would keep the
    // script from starting.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + out.getFullPathName() + "'\n", false, false,
                            "\n");
    opener.setExecutePermission (true);

    // Neither this folder nor its parent exists yet, so showFolder has to create both levels.
    const auto folder = root.getChildFile ("Brovik Pax").getChildFile ("it's; touch injected $(echo x) `id`");
    auto child = brovik::menus::showFolder (folder, opener.getFullPathName());
    ASSERT_NE (child, nullptr);
    // The opener runs as its own process, so its output may be read only after it has finished.
    EXPECT_TRUE (child->waitForProcessToFinish (10000));
    EXPECT_TRUE (folder.isDirectory()); // created first
    const auto lines = juce::StringArray::fromLines (out.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], folder.getFullPathName());
    // A touch run by a shell would leave its file in the working directory, which the child
    // process inherits.
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("injected").exists());
    root.deleteRecursively();
}
#endif

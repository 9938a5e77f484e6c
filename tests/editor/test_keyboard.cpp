// The window from the keyboard: what each control does with its keys, Tab and Shift-Tab in
// reading order through a real window, the focus mark, the save dialog's name field, and
// what the accessibility layer reads. Key presses are synthesised through the window's peer,
// as the window system delivers them.
#include "EditorFixture.h"
#include "GestureLog.h"
#include "OnScreen.h"

#include "editor/SaveDialog.h"

namespace
{
using juce::KeyPress;
using juce::ModifierKeys;

// The last argument is the character the key types, which is 0 because these keys type none.
const KeyPress tab (KeyPress::tabKey), shiftTab (KeyPress::tabKey, ModifierKeys::shiftModifier, 0);
const KeyPress up (KeyPress::upKey), down (KeyPress::downKey), left (KeyPress::leftKey), right (KeyPress::rightKey);
const KeyPress shiftUp (KeyPress::upKey, ModifierKeys::shiftModifier, 0);
const KeyPress pageUp (KeyPress::pageUpKey), pageDown (KeyPress::pageDownKey), home (KeyPress::homeKey);
const KeyPress space (KeyPress::spaceKey), enter (KeyPress::returnKey), escape (KeyPress::escapeKey);

using paxtest::GestureLog;

struct Keyboard : paxtest::EditorFixture
{
    // Gives the value in the parameter's own units, such as 95 for a mix of 95 %, not the 0 to 1
    // value a host sees.
    float value (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }
};

// The presses of one case build on each other, starting from the parameter's default. MIX goes
// from 100 down by 5 to 95, up by the fine step of 1 to 96, down by a page of 25 to 71, Home back
// to 100, and a further up stays at 100. PITCH shows the same limit: a page of 12 from 1 would
// give 13 and stops at 12.
TEST_F (Keyboard, ArrowsPageKeysAndHomeStepAKnobOneGestureAtATime)
{
    struct Case
    {
        brovik::BKnob& knob;
        juce::String id;
        std::vector<std::pair<KeyPress, float>> presses; // key, value after it
    };
    auto& e = *editor;
    const Case cases[] = {
        { e.pitchKnob,
          pids::pitch,
          { { up, 1 },
            { right, 2 },
            { down, 1 },
            { pageUp, 12 },
            { up, 12 },
            { home, 0 },
            { pageDown, -12 },
            { left, -12 } } },
        { e.formantKnob, pids::formant, { { up, 0.5f }, { shiftUp, 0.6f }, { pageUp, 3.6f }, { home, 0.0f } } },
        { e.mixKnob, pids::mix, { { down, 95 }, { shiftUp, 96 }, { pageDown, 71 }, { home, 100 }, { up, 100 } } },
        { e.outputKnob, pids::output, { { up, 1 }, { shiftUp, 1.5f }, { pageDown, -4.5f } } },
        { e.noteKnob, pids::robotNote, { { up, 49 }, { pageUp, 61 }, { home, 48 } } },
    };
    for (const auto& c : cases)
    {
        // One log per case, listening to that knob's parameter while the case runs.
        GestureLog log (*c.knob.param);
        for (const auto& [key, expected] : c.presses)
        {
            // Emptied before each press, so that the first and last events below belong to this
            // key alone.
            log.events.clear();
            EXPECT_TRUE (c.knob.keyPressed (key));
            EXPECT_NEAR (value (c.id), expected, 1.0e-4f) << c.id << " " << key.getTextDescription();
            // Only the two ends are compared. A press at the limit, such as up at +12, has no new
            // value to send but must still open and close its gesture.
            EXPECT_EQ (log.events[0], "begin") << c.id;
            EXPECT_EQ (log.events[log.events.size() - 1], "end") << c.id;
        }
    }
    EXPECT_FALSE (e.pitchKnob.keyPressed (KeyPress ('a'))); // other keys go on to the window
}

TEST_F (Keyboard, LeftAndRightMoveTheModeAndKeyRows)
{
    auto& mode = editor->modeSelector;
    // The log records the parameter's gestures, so the joined text below proves one begin, one
    // value and one end for a single step.
    GestureLog log (*mode.param);
    EXPECT_TRUE (mode.keyPressed (right));
    EXPECT_EQ (value (pids::mode), 1.0f);
    EXPECT_EQ (log.events.joinIntoString (" "), "begin value end");
    mode.keyPressed (right);
    mode.keyPressed (right);
    // The row has four modes, 0 to 3. From 1, the three presses lead to 2, 3 and again 3, because
    // the row does not wrap round.
    mode.keyPressed (right); // stays on the last
    EXPECT_EQ (value (pids::mode), 3.0f);
    mode.keyPressed (left);
    EXPECT_EQ (value (pids::mode), 2.0f);
    EXPECT_FALSE (mode.keyPressed (up)); // up and down are not the row's

    auto& keys = editor->keySelector;
    keys.keyPressed (left); // stays on C
    EXPECT_EQ (value (pids::key), 0.0f);
    // Four steps up from C, which is 0, give 4; had the press to the left wrapped round to the
    // last key, the count would come out differently.
    for (int i = 0; i < 4; ++i)
        keys.keyPressed (right);
    EXPECT_EQ (value (pids::key), 4.0f);
}

TEST_F (Keyboard, SpaceAndReturnPressAKey)
{
    // The state is read first and compared with its opposite afterwards, so the test does not
    // depend on whether looping is on by default.
    const bool loop = processor.preview.isLooping();
    EXPECT_TRUE (editor->loopButton.keyPressed (space));
    // The press takes effect through the message queue, so pending messages have to be delivered
    // before the result is read.
    paxtest::deliverMessages();
    tick();
    EXPECT_EQ (processor.preview.isLooping(), !loop);
    EXPECT_TRUE (editor->linkButton.keyPressed (enter));
    paxtest::deliverMessages();
    EXPECT_GT (value (pids::link), 0.5f);
    EXPECT_TRUE (editor->captureButton.keyPressed (space));
    paxtest::deliverMessages();
    EXPECT_EQ (processor.recorder.state(), brovik::CaptureRecorder::State::armed);
    // A refused key returns false, which lets it travel on to the parent components.
    EXPECT_FALSE (editor->captureButton.keyPressed (left));
}

TEST_F (Keyboard, TheWindowKeepsItsSizeWhateverItIsAsked)
{
    // Asks for a larger size directly, as a host might without looking at isResizable().
    editor->setBoundsConstrained ({ 0, 0, 900, 900 });
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 640, 716));
    ASSERT_NE (editor->getConstrainer(), nullptr);
    // Maximum and minimum are both tied to the one allowed size, so a host that reads the
    // constrainer finds no room to resize in either direction.
    EXPECT_EQ (editor->getConstrainer()->getMaximumWidth(), 640);
    EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 716);
    EXPECT_FALSE (editor->isResizable());
    // The inside is checked as well, because a refused resize must not move the controls either.
    EXPECT_EQ (editor->noteDisplay.getBounds(), juce::Rectangle<int> (204, 298, 232, 134));
}

// The rest needs a real window: keyboard focus belongs to windows the display has focused.
struct KeyboardOnScreen : Keyboard
{
    void SetUp() override
    {
        // The skip returns before the base SetUp has run. googletest still calls TearDown after a
        // skip, so the fixture's TearDown has to cope with a window that was never opened.
        if (!paxtest::haveDisplay())
            GTEST_SKIP() << "no display";
        Keyboard::SetUp();
        ASSERT_TRUE (paxtest::putOnScreen (*editor)) << "the window did not get the keyboard focus";
        // Focus starts on the window itself and not on a control, so the first Tab of a test goes
        // to the first control. The false below means that focus on a child would not count.
        editor->grabKeyboardFocus();
        ASSERT_TRUE (editor->hasKeyboardFocus (false));
    }

    // A key as the window system delivers it to the window.
    bool press (const KeyPress& key) { return editor->getPeer()->handleKeyPress (key); }
    // Null when no component of this program has the focus.
    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    void savePicture (const juce::Image& image, const juce::String& name)
    {
        auto file = juce::File (PAX_BINARY_DIR).getChildFile ("pictures").getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        // A FileOutputStream appends to a file that exists, so an old picture has to go first or
        // the new one would land behind it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
};

TEST_F (KeyboardOnScreen, TabAndShiftTabGoThroughTheControlsInReadingOrder)
{
    auto& e = *editor;
    // `panel` holds the controls that only this mode offers; they sit between FORMANT and FINE in
    // the order.
    struct Layout
    {
        int mode;
        std::vector<juce::Component*> panel;
    };
    const Layout layouts[] = {
        { 0, {} },
        { 1, { &e.keySelector, &e.scaleButton, &e.retuneKnob.slider } },
        { 2, { &e.noteKnob.slider, &e.glideKnob.slider } },
        { 3, { &e.glideKnob.slider } },
    };
    publishClip(); // LISTEN takes part once there is a region
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.mode);
        setParam (pids::mode, (float) layout.mode);
        // The tick lets the editor pick up the new mode and show that mode's panel before Tab is
        // tried.
        tick();
        std::vector<juce::Component*> order{ &e.presetName,        &e.prevPreset,    &e.nextPreset,       &e.savePreset,
                                             &e.menuButton,        &e.captureButton, &e.listenButton,     &e.loopButton,
                                             &e.liveSelector,      &e.modeSelector,  &e.pitchKnob.slider, &e.linkButton,
                                             &e.formantKnob.slider };
        // Thirteen controls come before the panel and seven after it, so mode 0 has 20 stops and
        // mode 1, with three in its panel, has 23.
        order.insert (order.end(), layout.panel.begin(), layout.panel.end());
        for (auto* c :
             { &e.fineKnob.slider, &e.mixKnob.slider, &e.driveKnob.slider, &e.toneKnob.slider, &e.outputKnob.slider })
            order.push_back (c);
        order.push_back (&e.doubleButton);
        order.push_back (&e.widthKnob.slider);

        e.grabKeyboardFocus();
        for (size_t i = 0; i < order.size(); ++i)
        {
            EXPECT_TRUE (press (tab));
            EXPECT_EQ (focused(), order[i]) << "Tab " << i + 1;
        }
        press (tab); // round to the first again, still inside the window
        EXPECT_EQ (focused(), order.front());
        // The focus is on the first control here, so the first Shift-Tab also tests the wrap back
        // to the last. The condition compares before it decrements, so the body sees size - 1 down
        // to 0 and the unsigned index is never used after passing zero.
        for (size_t i = order.size(); i-- > 0;)
        {
            press (shiftTab);
            EXPECT_EQ (focused(), order[i]) << "Shift-Tab to " << i;
        }
        // From the window itself, Shift-Tab goes to the last control.
        e.grabKeyboardFocus();
        press (shiftTab);
        EXPECT_EQ (focused(), order.back());
    }
}

TEST_F (KeyboardOnScreen, KeysReachTheFocusedControlAndEscapeLeavesIt)
{
    auto& e = *editor;
    // Walks by Tab instead of setting the focus directly, so the keys below arrive by the route a
    // user takes. The ASSERT ends the walk if the window stops accepting Tab.
    while (focused() != &e.pitchKnob.slider)
        ASSERT_TRUE (press (tab));
    press (up);
    press (up);
    EXPECT_EQ (value (pids::pitch), 2.0f);
    press (home);
    EXPECT_EQ (value (pids::pitch), 0.0f);

    // MODE comes directly before PITCH in the Tab order.
    press (shiftTab);
    ASSERT_EQ (focused(), &e.modeSelector);
    press (right);
    EXPECT_EQ (value (pids::mode), 1.0f);

    while (focused() != &e.loopButton)
        press (shiftTab);
    const bool loop = processor.preview.isLooping();
    press (space);
    paxtest::deliverMessages();
    EXPECT_EQ (processor.preview.isLooping(), !loop);

    press (escape);
    // The false asks about the window itself, so this fails if the focus merely moved to another
    // control.
    EXPECT_TRUE (e.hasKeyboardFocus (false));
    EXPECT_FALSE (press (space)); // the window itself takes no keys but Tab
}

TEST_F (KeyboardOnScreen, TheFocusMarkShowsOnlyWhereTheKeyboardIs)
{
    auto& e = *editor;
    // QUANTIZE brings up the key row, which is one of the marked controls below.
    setParam (pids::mode, 1.0f);
    tick();
    // Taken while the window itself has the focus. It serves twice: to show that the mark's pixels
    // were not violet already, and to compare with the picture after Escape.
    const auto before = picture ("editor_focus_none");

    // A click takes the focus nowhere (so it never draws the mark, and the host keeps its keys).
    for (auto* c :
         { (juce::Component*) &e.presetName, (juce::Component*) &e.loopButton, (juce::Component*) &e.modeSelector,
           (juce::Component*) &e.pitchKnob, (juce::Component*) &e.pitchKnob.slider, (juce::Component*) &e.noteDisplay,
           (juce::Component*) &e.clipDisplay })
        EXPECT_FALSE (c->getMouseClickGrabsKeyboardFocus());

    struct Mark
    {
        juce::Component* target;
        const char* picture;
        juce::Point<int> onRing; // editor pixel on the focus mark
    };
    // The two rows carry { 0, 0 } because their point depends on the selected segment and is
    // worked out in the loop. The entries are not in Tab order; Tab wraps round, so each is still
    // reached.
    const Mark marks[] = {
        { &e.pitchKnob.slider, "editor_focus_pitch", { 30, 380 } },
        { &e.modeSelector, "editor_focus_mode", { 0, 0 } },
        { &e.keySelector, "editor_focus_key", { 0, 0 } },
        { &e.loopButton, "editor_focus_loop", { 238, 190 } },
    };
    for (const auto& m : marks)
    {
        SCOPED_TRACE (m.picture);
        while (focused() != m.target)
            ASSERT_TRUE (press (tab));
        const auto image = picture (m.picture);
        // The ring lies on the focused control's outline, in the accent colour.
        juce::Point<int> at = m.onRing;
        if (auto* seg = dynamic_cast<brovik::Segmented*> (m.target))
        {
            // The mark lies one pixel outside the selected segment. The point is taken on its left
            // edge at half height, then moved by the row's position, because segmentBounds()
            // counts from the row's own corner and the picture from the editor's.
            const auto r = seg->segmentBounds (seg->currentIndex()).expanded (1.0f).toNearestInt();
            at = seg->getBounds().getPosition() + juce::Point<int> (r.getX(), r.getCentreY());
        }
        EXPECT_EQ (image.getPixelAt (at.x, at.y).withAlpha (1.0f), brovik::theme::violet) << at.toString();
        // Without this, a control that is drawn in the accent colour anyway would pass as focused.
        EXPECT_NE (before.getPixelAt (at.x, at.y).withAlpha (1.0f), brovik::theme::violet);
    }

    // Back to the window: the picture is today's again, pixel for pixel.
    press (escape);
    tick();
    const auto after = picture ("editor_focus_none_again");
    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            ASSERT_EQ (after.getPixelAt (x, y), before.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (KeyboardOnScreen, TheSaveDialogsNameFieldTakesTheKeysAtOnce)
{
    auto& presets = processor.presets;
    // Starts from a known preset, so that the name the dialog proposes does not depend on what was
    // loaded before.
    presets.load (0);
    struct Case
    {
        juce::String typed;
        KeyPress ends;
        juce::String currentAfter;
    };
    // The second case relies on the first. "Lead 2" is saved with Return, then "Other" is typed
    // and dropped with Escape, which must leave "Lead 2" as the current preset.
    const Case cases[] = { { "Lead 2", enter, "Lead 2" }, { "Other", escape, "Lead 2" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Read before the dialog opens, to be compared with the text the field starts with.
        const auto proposed = presets.proposedSaveName();
        editor->savePresetDialog();
        juce::AlertWindow* dialog = nullptr;
        ASSERT_TRUE (paxtest::runUntil (
            [&]
            {
                // The dialog is found as the current modal component. The lambda stores it in the
                // outer variable, and that pointer may be used only until the dialog closes.
                dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                auto* field = dialog != nullptr ? dialog->getTextEditor (brovik::savedialog::fieldName) : nullptr;
                return field != nullptr && field->hasKeyboardFocus (false);
            }))
            << "the name field never had the keyboard focus after the dialog opened";
        auto* field = dialog->getTextEditor (brovik::savedialog::fieldName);
        EXPECT_EQ (field->getText(), proposed);
        EXPECT_EQ (field->getHighlightedRegion(), juce::Range<int> (0, proposed.length())); // all selected
        EXPECT_EQ (field->getCaretPosition(), proposed.length());                           // caret at the end
        if (c.ends == enter)
            savePicture (dialog->createComponentSnapshot (dialog->getLocalBounds()), "editor_save_dialog_focused");

        // The dialog is a window of its own, so keys have to go to its peer; the editor's would
        // deliver them to the wrong window.
        auto* peer = dialog->getPeer();
        ASSERT_NE (peer, nullptr);
        paxtest::deliverMessages(); // the field's own echo of its first text, before the typing
        for (const auto ch : c.typed)
            peer->handleKeyPress (KeyPress ((int) ch, {}, ch));
        EXPECT_EQ (field->getText(), c.typed); // typing replaced the selection
        peer->handleKeyPress (c.ends);
        ASSERT_TRUE (paxtest::runUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }))
            << "the dialog stayed open after " << c.ends.getTextDescription();
        // The modal state can end before the dialog's result has been handled, so the remaining
        // messages are delivered before the current name is read.
        paxtest::deliverMessages();
        EXPECT_EQ (presets.currentName(), c.currentAfter);
    }
    // Still the message of the first case: cancelling the second dialog put nothing in its place.
    EXPECT_EQ (editor->statusText().text, "PRESET SAVED: LEAD 2");
    EXPECT_FALSE (presets.folder().getChildFile ("Other.bppreset").exists());
    // The temporary home is shared by the whole test program, so a preset left here would appear
    // in the lists of later tests.
    presets.folder().deleteRecursively();
}

// Accessibility handlers exist for controls in a window on screen.
TEST_F (KeyboardOnScreen, EveryControlHasATitleAndTheValuesAreRead)
{
    auto& e = *editor;
    setParam (pids::mode, 1.0f);
    setParam (pids::pitch, 3.0f);
    tick();
    // NOTE and GLIDE belong to the panels of other modes, yet they are listed too: a control needs
    // its title even while its panel is not the one in use.
    const std::pair<juce::Component*, const char*> titles[] = {
        { &e.presetName, "Preset" },
        { &e.prevPreset, "Previous preset" },
        { &e.nextPreset, "Next preset" },
        { &e.savePreset, "Save preset" },
        { &e.menuButton, "Menu" },
        { &e.captureButton, "CAPTURE" },
        { &e.listenButton, "LISTEN" },
        { &e.loopButton, "LOOP" },
        { &e.liveSelector, "LIVE PAX" },
        { &e.modeSelector, "MODE" },
        { &e.pitchKnob.slider, "PITCH" },
        { &e.linkButton, "LINK" },
        { &e.formantKnob.slider, "FORMANT" },
        { &e.keySelector, "KEY" },
        { &e.scaleButton, "Scale" },
        { &e.retuneKnob.slider, "RETUNE" },
        { &e.noteKnob.slider, "NOTE" },
        { &e.glideKnob.slider, "GLIDE" },
        { &e.fineKnob.slider, "FINE" },
        { &e.mixKnob.slider, "MIX" },
        { &e.driveKnob.slider, "DRIVE" },
        { &e.toneKnob.slider, "TONE" },
        { &e.outputKnob.slider, "OUTPUT" },
        { &e.doubleButton, "DOUBLE" },
        { &e.widthKnob.slider, "WIDTH" },
        { &e.noteDisplay, "Note display" },
        { &e.clipDisplay, "Clip" },
    };
    for (const auto& [component, title] : titles)
    {
        auto* handler = component->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << title;
        EXPECT_EQ (handler->getTitle(), juce::String (title));
    }
    // For controls that have a value only, since neither the handler nor its value interface is
    // checked for null.
    auto valueOf = [] (juce::Component& c)
    { return c.getAccessibilityHandler()->getValueInterface()->getCurrentValueAsString(); };
    EXPECT_EQ (valueOf (e.pitchKnob.slider), "+3 st");
    EXPECT_EQ (valueOf (e.mixKnob.slider), "100%");
    EXPECT_EQ (valueOf (e.modeSelector), "QUANTIZE");
    EXPECT_EQ (valueOf (e.scaleButton), "CHROMATIC");
    // The star marks settings that differ from the preset; the mode and pitch set above cause it.
    EXPECT_EQ (valueOf (e.presetName), "Init *");
    // The escaped bytes are a dash in UTF-8. No pitch has been detected, so both notes are read as
    // a dash, followed by the key and scale.
    EXPECT_EQ (valueOf (e.noteDisplay), juce::String::fromUTF8 ("IN \xe2\x80\x94, OUT \xe2\x80\x94, C CHROMATIC"));
    EXPECT_EQ (valueOf (e.clipDisplay), "CLIP");
    EXPECT_EQ (e.loopButton.getAccessibilityHandler()->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_TRUE (e.loopButton.getAccessibilityHandler()->getCurrentState().isChecked()
                 == processor.preview.isLooping());

    // Setting the mode through the accessibility layer is one change like a click.
    e.keySelector.getAccessibilityHandler()->getValueInterface()->setValueAsString ("F#");
    // The row set here is the key row. Keys count in semitones from C = 0, which makes F# 6.
    EXPECT_EQ (value (pids::key), 6.0f);
}

TEST_F (KeyboardOnScreen, ATooltipInTheWindowsLook)
{
    auto& tips = editor->tooltips();
    const juce::String text = "Arm, then play the vocal in your session. Stopping playback ends the capture.";
    // displayTip() takes a position on the screen, so the editor's own point is converted first.
    tips.displayTip (editor->localPointToGlobal (juce::Point<int> (80, 200)), text);
    ASSERT_TRUE (paxtest::runUntil ([&] { return tips.isVisible(); }));
    const auto image = picture ("editor_tooltip");
    // The bounds serve directly as picture coordinates because the tooltip is a child of the
    // editor. Right and bottom lie one past the last pixel, which is why three of the corners
    // below are moved in by one.
    const auto r = tips.getBounds();
    // Square corners: the corner pixels are the outline, never black; the face is the chassis.
    for (const auto corner :
         { r.getTopLeft(), r.getTopRight() - juce::Point<int> (1, 0), r.getBottomLeft() - juce::Point<int> (0, 1),
           r.getBottomRight() - juce::Point<int> (1, 1) })
        EXPECT_EQ (image.getPixelAt (corner.x, corner.y).withAlpha (1.0f), brovik::kit::edgeLo) << corner.toString();
    // Three pixels in from the bottom left is inside the outline and clear of the text, so the
    // plain face shows there.
    EXPECT_EQ (image.getPixelAt (r.getX() + 3, r.getBottom() - 3).withAlpha (1.0f), brovik::kit::chassis);
    EXPECT_LE (r.getWidth(), 380);
    tips.hideTip();
}
// The status tick: on screen it follows the display's refresh (the window's own timer only
// checks, four times a second, that refreshes still come); off screen its timer ticks.
TEST_F (KeyboardOnScreen, TheTickFollowsTheDisplayAndOtherwiseItsTimer)
{
    brovik::BrovikPaxProcessor other;
    // Declared after its processor and therefore destroyed before it, as an editor must not
    // outlive the processor it refers to.
    brovik::BrovikPaxEditor window (other);
    ASSERT_TRUE (paxtest::putOnScreen (window));
    auto* mix = other.apvts.getParameter (pids::mix);
    // Hosts send values from 0 to 1, so 40 % is converted first. The changed mix makes the loaded
    // preset differ, and the star reaches the button only when a tick runs.
    mix->setValueNotifyingHost (mix->convertTo0to1 (40.0f));
    EXPECT_TRUE (paxtest::runUntil ([&] { return window.presetName.getButtonText() == "Init *"; }))
        << "no tick on screen";
    EXPECT_TRUE (paxtest::runUntil ([&] { return window.getTimerInterval() == 250; }));

    // Off the desktop no display refreshes arrive, so from here the window's timer has to do the
    // ticking.
    window.removeFromDesktop();
    other.presets.load (2);
    EXPECT_TRUE (paxtest::runUntil ([&] { return window.presetName.getButtonText() == other.presets.entry (2).name; }))
        << "no tick off screen";
    // The timer has gone from its 250 ms check back to 33 ms, about thirty ticks a second.
    EXPECT_EQ (window.getTimerInterval(), 33);
}
// The tooltip window (and the pointer polling it brings) lives only while the pointer is over
// the window.
TEST_F (KeyboardOnScreen, TheTooltipsLiveOnlyWhileThePointerIsOverTheWindow)
{
    auto* peer = editor->getPeer();
    // Sends a pointer move through the peer, in window coordinates. The empty modifiers mean that
    // no button is down, so it counts as a move and not as a drag.
    auto moveTo = [&] (juce::Point<float> p)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    };
    EXPECT_EQ (editor->tooltipWindow, nullptr);
    moveTo ({ 100.0f, 190.0f }); // over CAPTURE
    EXPECT_NE (editor->tooltipWindow, nullptr);
    // The note display spans x 204 to 435 and y 298 to 431. Passing from one control to another
    // must not take the tooltip window away.
    moveTo ({ 320.0f, 360.0f }); // over the note display
    EXPECT_NE (editor->tooltipWindow, nullptr);
    // The window is 640 wide, so x = 700 lies beyond its right edge.
    moveTo ({ 700.0f, 360.0f }); // off the window
    EXPECT_EQ (editor->tooltipWindow, nullptr);
}
} // namespace

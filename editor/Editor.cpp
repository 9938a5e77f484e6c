/*
 * Builds the plug-in window and keeps it in step with the processor, which holds the real state.
 * Controls write to parameters or call the processor's preset, recorder and preview objects;
 * tick() polls the results about 30 times a second and repaints what differs. Display refreshes
 * drive the ticks, with a timer in reserve. The fixed artwork goes into a panel picture that is
 * redrawn when its PanelState changes, and the status line is painted over it. Menus and dialogs
 * answer later, through pointers that turn null once the window is gone.
 */
#include "editor/Editor.h"

#include "clip/MelodyActions.h"
#include "editor/Emblem.h"
#include "editor/Menus.h"
#include "editor/SaveDialog.h"
#include "editor/VisualKit.h"
#include "plugin/Processor.h"

#include <cmath>

namespace brovik
{
namespace
{
    constexpr int kWidth = 640;
    constexpr int kHeight = 716;

    void setTextIfDifferent (juce::Button& b, const juce::String& text)
    {
        // The comparison lets tick() call this on each pass and touch the button only when the
        // text really changes.
        if (b.getButtonText() != text)
            b.setButtonText (text);
    }

    void setToggleIfDifferent (juce::Button& b, bool on)
    {
        // No notification: the button mirrors a state held elsewhere, so setting it must not count
        // as a click.
        if (b.getToggleState() != on)
            b.setToggleState (on, juce::dontSendNotification);
    }

    void setAlphaIfDifferent (juce::Component& c, float alpha)
    {
        // The limit is half of one 8-bit step, about 0.002. An alpha of 0.35 reads back as 89/255
        // = 0.349, which an exact comparison would take for a change on each tick.
        if (std::abs (c.getAlpha() - alpha) > 0.5f / 255.0f) // alpha is kept in 8 bits
            c.setAlpha (alpha);
    }

    bool hasRegion (const std::shared_ptr<const ClipView>& view)
    {
        return view != nullptr && view->region.getNumSamples() > 0;
    }

    const char* const kHelpTranspose =
        "Turn PITCH for ad-libs and harmonies: the voice keeps its own character.\n"
        "FORMANT alone changes the size of the voice (giant / small). LINK = chipmunk / tape.";
    const char* const kHelpRobot = "The voice sings one note, wherever the input goes.\n"
                                   "Set NOTE and how fast it slides there.";
#if JUCE_MAC
    const char* const kHelpMidi = "Play notes on a MIDI track routed to Brovik Pax (in Logic: the plugin's Side Chain "
                                  "menu, pick the MIDI / instrument track). The voice sings them, PITCH transposes.";
#else
    const char* const kHelpMidi =
        "Play notes on a MIDI track routed to Brovik Pax (route the MIDI / instrument track to "
        "the plug-in's MIDI input in your host). The voice sings them, PITCH transposes.";
#endif
} // namespace

BrovikPaxEditor::BrovikPaxEditor (BrovikPaxProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), modeValue (p.apvts.getRawParameterValue (pids::mode)),
      scaleValue (p.apvts.getRawParameterValue (pids::scale)), linkValue (p.apvts.getRawParameterValue (pids::link)),
      clipDisplay (p), noteDisplay (&p)
{
    auto& state = processor.apvts;

    presetName.dropdown = true;
    prevPreset.glyph = 1;
    nextPreset.glyph = 2;
    savePreset.glyph = 3;
    savePreset.setTooltip ("Save as user preset");
    menuButton.glyph = 4;

    clipDisplay.setTooltip (
        "Drag across the waveform to choose the region. Drag the highlighted region into your session.");
    clipDisplay.onStatus = [this] (const juce::String& text) { setMessage (text, 4000); };
    clipDisplay.showPitchCurve = userSettings.showPitchCurve();
    clipDisplay.clock = [this] { return clock(); };

    captureButton.accent = theme::sib;
    captureButton.setTooltip ("Arm, then play the vocal in your session. Stopping playback ends the capture.");
    listenButton.setTooltip ("Play the processed region");

    liveSelector.items = { "OFF", "ON" };
    liveSelector.title = "LIVE PAX";
    liveSelector.titleLeft = true;
    liveSelector.param = state.getParameter (pids::live);
    liveSelector.setTooltip ("ON: the track is processed live. OFF: the track plays dry, only the captured clip is "
                             "processed (render workflow).");

    modeSelector.items = pids::rowFor (pids::mode).choices;
    modeSelector.title = "MODE";
    modeSelector.param = state.getParameter (pids::mode);
    modeSelector.setTooltip ("TRANSPOSE: shift by semitones. QUANTIZE: snap to a key and scale. ROBOT: one fixed "
                             "note. MIDI: the voice follows the notes you play.");

    linkButton.setTooltip ("Formants follow the pitch: the classic chipmunk / giant tape sound");

    keySelector.items = pids::keyNames();
    keySelector.title = "KEY";
    keySelector.param = state.getParameter (pids::key);

    scaleButton.dropdown = true;

    doubleButton.accent = kit::ink;
    doubleButton.setTooltip ("Stereo double: original voice on the left, processed voice on the right");

    setLookAndFeel (&lookAndFeel);
    addMouseListener (this, true); // the pointer over any control brings the tooltips

    // The order of this list is also the stacking order. The capture, listen, loop and LIVE PAX
    // controls lie inside the clip display's bounds, so they must come after it to be on top and
    // get the clicks.
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &presetName,   &prevPreset,  &nextPreset,   &savePreset,   &menuButton, &clipDisplay, &captureButton,
             &listenButton, &loopButton,  &liveSelector, &modeSelector, &pitchKnob,  &formantKnob, &noteDisplay,
             &linkButton,   &keySelector, &scaleButton,  &retuneKnob,   &noteKnob,   &glideKnob,   &fineKnob,
             &mixKnob,      &driveKnob,   &toneKnob,     &outputKnob,   &widthKnob,  &doubleButton })
        addAndMakeVisible (c);

    // One row of the table below. `size` is the knob's diameter and `drag` the mouse travel for
    // its full range, both in pixels. A null tooltip sets none here; for PITCH, layoutMode()
    // supplies one that depends on the mode.
    struct KnobSetup
    {
        BKnob& knob;
        const juce::String& id;
        const char* caption;
        juce::Colour accent;
        int size;
        bool bipolar;
        int drag;
        const char* tooltip;
        BKnob::KeySteps keys; // step, fine, coarse
    };
    const KnobSetup knobs[] = {
        { pitchKnob, pids::pitch, "PITCH", theme::violet, 128, true, 260, nullptr, { 1.0, 1.0, 12.0 } },
        { formantKnob,
          pids::formant,
          "FORMANT",
          formantCol,
          128,
          true,
          320,
          "Moves the formants: down = bigger, deeper character; up = smaller, younger. The pitch doesn't change.",
          { 0.5, 0.1, 3.0 } },
        { retuneKnob,
          pids::retune,
          "RETUNE",
          theme::violet,
          40,
          false,
          200,
          "HARD = instant snap (hard tune). Higher = smoother, more natural correction",
          { 5.0, 1.0, 25.0 } },
        { noteKnob, pids::robotNote, "NOTE", theme::violet, 40, false, 300, nullptr, { 1.0, 1.0, 12.0 } },
        { glideKnob,
          pids::glide,
          "GLIDE",
          theme::violet,
          40,
          false,
          200,
          "Slide time between notes",
          { 5.0, 1.0, 25.0 } },
        { fineKnob, pids::fine, "FINE", theme::violet, 42, true, 200, nullptr, { 5.0, 1.0, 25.0 } },
        { mixKnob, pids::mix, "MIX", theme::violet, 42, false, 200, nullptr, { 5.0, 1.0, 25.0 } },
        { driveKnob,
          pids::drive,
          "DRIVE",
          juce::Colour (0xFFE8C35A),
          42,
          false,
          200,
          "Saturation on the processed voice",
          { 5.0, 1.0, 25.0 } },
        { toneKnob,
          pids::tone,
          "TONE",
          juce::Colour (0xFFC98F6B),
          42,
          true,
          200,
          "Left: darker (low-pass). Right: thinner (high-pass, phone / radio)",
          { 5.0, 1.0, 25.0 } },
        { widthKnob,
          pids::width,
          "WIDTH",
          juce::Colour (0xFFD9D4C7),
          42,
          false,
          200,
          "DOUBLE: 100% = original hard left, processed hard right",
          { 5.0, 1.0, 25.0 } },
        { outputKnob, pids::output, "OUTPUT", theme::violet, 42, false, 200, nullptr, { 1.0, 0.5, 6.0 } },
    };
    for (const auto& k : knobs)
    {
        // Set before setSize() below triggers the layout, since the slider's bounds are computed
        // from it. The 128 px knobs count as big, the 40 and 42 px ones do not.
        k.knob.knobSize = k.size;
        if (k.bipolar)
            k.knob.slider.getProperties().set ("bipolar", true);
        k.knob.attach (state, k.id, k.caption, k.accent);
        k.knob.slider.setMouseDragSensitivity (k.drag);
        if (k.tooltip != nullptr)
            k.knob.slider.setTooltip (k.tooltip);
        // The table's steps are all above zero, so BKnob::steps() uses them as they stand and
        // derives none from the range.
        k.knob.keySteps = k.keys;
        k.knob.faceBehind = true; // drawn into the panel picture: the knob paints only its pointer
    }

    presetName.onClick = [this] { showPresetMenu(); };
    prevPreset.onClick = [this] { processor.presets.previous(); };
    nextPreset.onClick = [this] { processor.presets.next(); };
    savePreset.onClick = [this] { savePresetDialog(); };
    menuButton.onClick = [this] { showMainMenu(); };
    captureButton.onClick = [this] { captureClicked(); };
    listenButton.onClick = [this] { listenClicked(); };
    loopButton.onClick = [this] { loopClicked(); };
    scaleButton.onClick = [this] { showScaleMenu(); };

    // These two flip themselves on a click and their attachments carry the state to the parameter.
    // Capture, listen and loop just pass the click to the processor, and tick() shows whatever
    // state results.
    linkButton.setClickingTogglesState (true);
    doubleButton.setClickingTogglesState (true);
    linkAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, pids::link, linkButton);
    doubleAttachment =
        std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, pids::dbl, doubleButton);

    setUpKeyboard();

    // This runs resized() and with it layoutMode(), so the controls and their parameters have to
    // be set up by now. The first tick() then fills in texts and states before the timer and the
    // refresh callback start.
    setSize (kWidth, kHeight);
    // A fixed size, whatever a host, a window manager or a script asks of the window.
    setResizeLimits (kWidth, kHeight, kWidth, kHeight);
    tick();
    startTimerHz (30);
    refresh = juce::VBlankAttachment (this, [this] { displayRefreshed(); });
}

namespace
{
    constexpr double kTickMs = 1000.0 / 30.0;
    // Interval of the timer while display refreshes do the ticking: it then only checks that they
    // still arrive.
    constexpr int kRefreshCheckMs = 250;
} // namespace

void BrovikPaxEditor::displayRefreshed()
{
    // Noted before the early return, so timerCallback() can tell a live display from a silent one.
    lastRefreshMs = juce::Time::getMillisecondCounter();
    if (!ticking)
        return;
    // 30 ticks a second on average, whatever the display's rate (60 Hz: every second refresh).
    const double now = juce::Time::getMillisecondCounterHiRes();
    // The 2 ms allowance accepts a refresh that comes slightly early. At 60 Hz a tick due at 33.3
    // ms can run on a refresh at 33.2 ms instead of waiting for the one near 50 ms. The next due
    // time is counted from the schedule, not from now, so small deviations don't add up.
    if (now + 2.0 >= nextTickMs)
    {
        // More than a tick late (the first refresh, a stall): the schedule starts again from now.
        nextTickMs = now - nextTickMs > kTickMs ? now + kTickMs : nextTickMs + kTickMs;
        tick();
    }
    // Refreshes are arriving, so the timer drops from 30 Hz to its slow check. The comparison
    // avoids restarting it on each refresh, which would keep pushing its next call back.
    if (getTimerInterval() != kRefreshCheckMs)
        startTimer (kRefreshCheckMs);
}

void BrovikPaxEditor::timerCallback()
{
    if (!ticking)
        return;
    // Refreshes count as alive for 500 ms after the last one. The subtraction is unsigned, so it
    // stays right when the millisecond counter wraps round to zero.
    const bool refreshing =
        (juce::Time::getMillisecondCounter() - lastRefreshMs) < (juce::uint32) (2 * kRefreshCheckMs);
    // Without a peer the window is not on screen, so recent refreshes are not relied on and the
    // timer ticks instead.
    if (refreshing && getPeer() != nullptr)
        return;
    // The first check that finds no refreshes returns the timer to 30 Hz; displayRefreshed() slows
    // it again when they resume.
    if (getTimerInterval() == kRefreshCheckMs)
        startTimerHz (30);
    tick();
}

void BrovikPaxEditor::stopTicking()
{
    // The flag is needed besides stopping the timer: the refresh callback keeps coming, and
    // without the flag it would tick and start the timer again.
    ticking = false;
    stopTimer();
}

void BrovikPaxEditor::setUpKeyboard()
{
    // Tab and Shift-Tab move through the controls in reading order and stay inside the window.
    // The window itself takes the focus when it opens; only the keyboard moves it to a control.
    setTitle ("Brovik Pax Free");
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    // Counting starts at 1 because JUCE reads 0 as having no explicit order. The list follows the
    // layout, not the order in which the controls were added, so LINK comes between PITCH and
    // FORMANT. A new control that takes the focus needs a place here.
    int order = 0;
    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &presetName,  &prevPreset,   &nextPreset,   &savePreset, &menuButton, &captureButton, &listenButton,
             &loopButton,  &liveSelector, &modeSelector, &pitchKnob,  &linkButton, &formantKnob,   &keySelector,
             &scaleButton, &retuneKnob,   &noteKnob,     &glideKnob,  &fineKnob,   &mixKnob,       &driveKnob,
             &toneKnob,    &outputKnob,   &doubleButton, &widthKnob })
        c->setExplicitFocusOrder (++order);

    presetName.setTitle ("Preset");
    prevPreset.setTitle ("Previous preset");
    nextPreset.setTitle ("Next preset");
    savePreset.setTitle ("Save preset");
    menuButton.setTitle ("Menu");
    scaleButton.setTitle ("Scale");
    // Declares an on/off state for buttons that do not flip on a click; tick() sets that state
    // from the processor.
    loopButton.setToggleable (true);
    for (auto* b : { &captureButton, &listenButton })
        b->setToggleable (true);
}

bool BrovikPaxEditor::keyPressed (const juce::KeyPress& key)
{
    // True when the window itself has the focus, not one of its controls. Both keys below depend
    // on the difference.
    const bool onWindow = hasKeyboardFocus (false);
    if (key.getKeyCode() == juce::KeyPress::tabKey && onWindow)
    {
        // From the window itself to its first (or, with Shift, last) control.
        auto traverser = createKeyboardFocusTraverser();
        const auto all = traverser->getAllComponents (this);
        std::vector<juce::Component*> focusable;
        for (auto* c : all)
            if (c->getWantsKeyboardFocus())
                focusable.push_back (c);
        if (!focusable.empty())
            (key.getModifiers().isShiftDown() ? focusable.back() : focusable.front())->grabKeyboardFocus();
        // Tab counts as handled even if no control can take the focus, so it doesn't travel on to
        // the host.
        return true;
    }
    // Asking with `true` includes child components, so together with !onWindow this means that a
    // control has the focus. Escape with the focus already on the window is left unhandled for
    // others to use.
    if (key == juce::KeyPress::escapeKey && !onWindow && hasKeyboardFocus (true))
    {
        grabKeyboardFocus(); // back to the window: no control is marked any more
        return true;
    }
    return false;
}

BrovikPaxEditor::~BrovikPaxEditor()
{
    // The timer and the refresh callback go first, so no tick can run while the rest is being
    // taken apart.
    stopTimer();
    refresh = juce::VBlankAttachment();
    removeMouseListener (this);
    tooltipWindow.reset();
    // A direct preview ends with the window. A preview on the other route is left as it is, so
    // closing the window doesn't stop it.
    if (processor.preview.isDirect())
    {
        processor.preview.setPlaying (false);
        processor.preview.stopDirectPreview();
    }
    // A dialog left open outlives the window: it goes on with the default look.
    for (auto& dialog : openDialogs)
        if (dialog != nullptr)
            dialog->setLookAndFeel (nullptr);
    // The look-and-feel is a member and is destroyed before the component base class, which must
    // not be left referring to it.
    setLookAndFeel (nullptr);
}

juce::TooltipWindow& BrovikPaxEditor::tooltips()
{
    // Created on first demand and kept until mouseExit() or the destructor drops it. A tip appears
    // after the pointer has rested for 600 ms.
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 600);
    return *tooltipWindow;
}

void BrovikPaxEditor::mouseEnter (const juce::MouseEvent&) { tooltips(); }

void BrovikPaxEditor::mouseExit (const juce::MouseEvent&)
{
    // Leaving one control for another keeps the tooltips; leaving the window ends them. (The
    // pointer's new component is already known when the old one hears of the exit.)
    if (!isMouseOver (true))
        tooltipWindow.reset();
}

// The raw value is the index of the choice as a float, so the enumerators and the parameter's
// choices must stay in the same order.
pax::Mode BrovikPaxEditor::currentMode() const { return (pax::Mode) (int) modeValue->load(); }

std::shared_ptr<const ClipView> BrovikPaxEditor::currentClip() const { return processor.worker.latestView(); }

//==============================================================================
void BrovikPaxEditor::resized()
{
    // The layout is made for a width of 640; the jmax calls keep widths from going negative if a
    // smaller size ever comes in.
    const int W = getWidth();

    // Header: menu key at the right, then the preset block of at most 290 px.
    auto strip = juce::Rectangle<int> (16, 14, juce::jmax (0, W - 32), 32);
    // Items are cut from the right. At a width of 640 the menu key takes 594 to 624 and the preset
    // block 296 to 586, which leaves 200 px for the name after its three buttons and the gaps.
    menuButton.setBounds (strip.removeFromRight (30));
    strip.removeFromRight (8);
    auto block = strip.removeFromRight (290);
    savePreset.setBounds (block.removeFromRight (30));
    block.removeFromRight (4);
    nextPreset.setBounds (block.removeFromRight (26));
    prevPreset.setBounds (block.removeFromRight (26));
    block.removeFromRight (4);
    presetName.setBounds (block);

    clipDisplay.setBounds (16, 64, juce::jmax (0, W - 32), 150);

    auto transport = juce::Rectangle<int> (34, 174, juce::jmax (0, W - 68), 30);
    captureButton.setBounds (transport.removeFromLeft (104));
    transport.removeFromLeft (10);
    listenButton.setBounds (transport.removeFromLeft (84));
    transport.removeFromLeft (6);
    loopButton.setBounds (transport.removeFromLeft (66));
    liveSelector.setBounds (W - 34 - 200, 174, 200, 30);

    modeSelector.setBounds (34, 236, juce::jmax (0, W - 68), 46);

    // paintPanel() draws the LINK connectors, the rules and some captions at fixed coordinates
    // that match these bounds, so moving a control here means changing the numbers there too.
    pitchKnob.setBounds (30, 298, 160, 176);
    formantKnob.setBounds (W - 190, 298, 160, 176);
    noteDisplay.setBounds (204, 298, juce::jmax (0, W - 408), 134);
    linkButton.setBounds (W / 2 - 46, 444, 92, 26);

    fineKnob.setBounds (24, 600, 80, 88);
    mixKnob.setBounds (104, 600, 80, 88);
    driveKnob.setBounds (184, 600, 80, 88);
    toneKnob.setBounds (264, 600, 80, 88);
    outputKnob.setBounds (344, 600, 80, 88);
    doubleButton.setBounds (446, 607, 86, 28);
    widthKnob.setBounds (538, 600, 80, 88);

    // The row between y = 498 and 584 depends on the mode and is placed separately, so that a mode
    // change can redo it without a full layout.
    layoutMode();
}

void BrovikPaxEditor::layoutMode()
{
    using pax::Mode;
    const auto m = currentMode();
    // Remembered so that tick() can notice a mode change from any source, host automation
    // included, and call this again.
    lastMode = m;

    keySelector.setVisible (m == Mode::quantize);
    scaleButton.setVisible (m == Mode::quantize);
    retuneKnob.setVisible (m == Mode::quantize);
    keySelector.setBounds (34, 504, 376, 48);
    scaleButton.setBounds (424, 524, 104, 28);
    retuneKnob.setBounds (538, 498, 80, 86);

    noteKnob.setVisible (m == Mode::robot);
    noteKnob.setBounds (34, 498, 80, 86);

    glideKnob.setVisible (m == Mode::robot || m == Mode::midi);
    // GLIDE sits to the right of NOTE in ROBOT mode (34 + 80 + a gap of 4) and takes NOTE's place
    // in MIDI mode, where NOTE is hidden.
    glideKnob.setBounds (m == Mode::robot ? 118 : 34, 498, 80, 86);

    // Dimming does more than grey the knob out: faceIsBehind() turns false, so panelState() drops
    // this knob and the panel picture is redrawn without its face. Otherwise the face would show
    // through the half-transparent knob.
    pitchKnob.setAlpha (m == Mode::robot ? 0.35f : 1.0f);
    if (m == Mode::robot)
        pitchKnob.slider.setTooltip ("Not used in ROBOT mode (the voice sings NOTE)");
    else if (m == Mode::quantize)
        pitchKnob.slider.setTooltip ("Transposes before the key snap: harmonies that stay in the scale");
    else
        pitchKnob.slider.setTooltip (
            "Pitch in semitones. The formants (the character of the voice) stay where they are.");

    repaint();
}

//==============================================================================
juce::String BrovikPaxEditor::latencyText() const
{
    // Rounded to whole milliseconds, so 0.0426 s reads 43. Smaller changes leave the text alone
    // and cause no repaint in tick().
    const auto ms = (juce::int64) std::llround (processor.reportedLatencySeconds.load() * 1000.0);
    return "LATENCY " + juce::String (ms) + " MS" + dot + "AUTO-COMPENSATED";
}

juce::String BrovikPaxEditor::modeHelpText() const { return helpTextFor (currentMode()); }

juce::String BrovikPaxEditor::helpTextFor (pax::Mode mode)
{
    switch (mode)
    {
        case pax::Mode::transpose:
            return kHelpTranspose;
        case pax::Mode::robot:
            return kHelpRobot;
        case pax::Mode::midi:
            return kHelpMidi;
        default:
            // QUANTIZE ends up here: its controls fill the row, so there is no room for a help
            // text and none is drawn.
            return {};
    }
}

StatusText BrovikPaxEditor::statusText() const { return presentStatus (chooseStatus (statusInputs())); }

bool BrovikPaxEditor::sameStatus (const StatusInputs& a, const StatusInputs& b)
{
    // Each side is judged at its own time, so a message that has run out since the last tick
    // counts as a change although its text is the same.
    const bool messageA = a.message.showing (a.now), messageB = b.message.showing (b.now);
    if (messageA != messageB || (messageA && a.message.text != b.message.text))
        return false;
    // The MIDI note is compared only as held or not held: going from note 60 to 64 is no change,
    // while going from 60 to -1 is one. The time itself is left out, or the line would be
    // repainted on each tick.
    return a.capturing == b.capturing && a.previewPlaying == b.previewPlaying && a.directActive == b.directActive
           && a.hasRegion == b.hasRegion && a.positionLabel == b.positionLabel && a.timeInSamples == b.timeInSamples
           && a.hostPlaying == b.hostPlaying && a.mode == b.mode && (a.heldMidiNote < 0) == (b.heldMidiNote < 0)
           && a.presetName == b.presetName;
}

StatusInputs BrovikPaxEditor::statusInputs() const
{
    StatusInputs in;
    in.now = clock();
    in.message = message;
    in.capturing = processor.recorder.state() == CaptureRecorder::State::capturing;
    in.previewPlaying = processor.preview.isPlaying();
    in.directActive = processor.preview.isDirect();
    // The local shared pointer keeps this view alive while its fields are read, even if the worker
    // publishes a newer one. Without a region the three fields keep their defaults.
    if (const auto view = currentClip(); hasRegion (view))
    {
        in.hasRegion = true;
        in.positionLabel = view->positionLabel;
        in.timeInSamples = view->timeInSamples;
    }
    in.hostPlaying = processor.hostPlaying.load();
    in.mode = currentMode();
    in.heldMidiNote = processor.heldMidiNote.load();
    in.presetName = processor.presets.currentName();
    return in;
}

BrovikPaxEditor::PanelState BrovikPaxEditor::panelState() const
{
    // Whatever paintPanel() draws from must be recorded here. A value that it read directly from
    // the editor could change without the picture being redrawn.
    PanelState state;
    state.mode = currentMode();
    state.linked = linkValue->load() > 0.5f;
    state.latency = latencyText();
    state.bounds = getLocalBounds();
    state.linkBounds = linkButton.getBounds();
    // Knobs hidden by the mode are left out, and so are dimmed ones. The bounds are stored with
    // each knob, so moving one also makes the states differ.
    for (auto* knob : knobs())
        if (knob->isVisible() && knob->faceIsBehind())
            state.knobFaces.push_back ({ knob, knob->getBounds() });
    return state;
}

std::array<const BKnob*, 11> BrovikPaxEditor::knobs() const
{
    return { &pitchKnob, &formantKnob, &retuneKnob, &noteKnob,   &glideKnob, &fineKnob,
             &mixKnob,   &driveKnob,   &toneKnob,   &outputKnob, &widthKnob };
}

void BrovikPaxEditor::paint (juce::Graphics& g)
{
    const auto state = panelState();
    // The picture is thrown away only when its inputs differ, so repainting the status line or a
    // knob's pointer reuses it.
    if (state != panelDrawn)
        panel.invalidate();
    panelDrawn = state;
    panel.draw (g, *this, getLocalBounds(), [this, &state] (juce::Graphics& pg) { paintPanel (pg, state); });

    const float W = (float) getWidth(), H = (float) getHeight();
    // Worked out afresh at each paint instead of being taken from statusShown, which is just
    // tick()'s record of what it last compared.
    const auto status = statusText();
    g.setFont (kit::mono (10.5f));
    g.setColour (status.warning ? kit::rec : kit::inkDim);
    g.drawText (status.text, juce::Rectangle<float> (20.0f, H - 24.0f, W - 40.0f, 18.0f), juce::Justification::centred,
                true);
}

void BrovikPaxEditor::paintPanel (juce::Graphics& g, const PanelState& state)
{
    const float W = (float) state.bounds.getWidth(), H = (float) state.bounds.getHeight();

    g.fillAll (kit::chassis);
    g.setColour (kit::face);
    g.fillRect (5.0f, 5.0f, W - 10.0f, H - 10.0f);
    g.setColour (kit::edgeHi);
    g.fillRect (5.0f, 5.0f, W - 10.0f, 1.0f);
    g.setColour (kit::edgeLo);
    g.fillRect (5.0f, H - 6.0f, W - 10.0f, 1.0f);

    drawEmblem (g);
    g.setColour (kit::ink);
    drawBladeText (g, "PAX", 76.0f, 15.0f, 25.0f);

    kit::drawRule (g, W - 28.0f, 228.0f, {});
    kit::drawRule (g, W - 28.0f, 494.0f, {});
    kit::drawRule (g, W - 28.0f, 594.0f, "OUTPUT");

    g.setFont (kit::mono (10.0f));
    g.setColour (kit::inkDim);
    g.drawText (state.latency, juce::Rectangle<float> (300.0f, 236.0f, W - 334.0f, 14.0f),
                juce::Justification::centredRight, false);

    // LINK connectors from the knobs to the key: solid while linked, dashed otherwise.
    {
        const auto lb = state.linkBounds;
        const float c = (float) lb.getCentreY();
        // At a width of 640 the LINK button spans 274 to 366 with its centre at y = 457, so the
        // lines run from 178 to 268 and from 372 to 462. The outer ends are fixed points beside
        // the two big knobs.
        const juce::Line<float> lines[] = { { 178.0f, c, (float) lb.getX() - 6.0f, c },
                                            { (float) lb.getRight() + 6.0f, c, 462.0f, c } };
        for (const auto& line : lines)
        {
            if (state.linked)
            {
                g.setColour (kit::ink.withAlpha ((juce::uint8) 0xCC));
                g.drawLine (line, 1.6f);
            }
            else
            {
                const float dashes[] = { 3.0f, 4.0f };
                g.setColour (kit::ink.withAlpha ((juce::uint8) 0x4C));
                g.drawDashedLine (line, dashes, 2, 1.0f);
            }
        }
    }

    using pax::Mode;
    // The mode is optional in the state. panelState() fills it in, and an empty one falls back to
    // TRANSPOSE.
    const auto m = state.mode.value_or (Mode::transpose);
    const auto help = [&] (juce::Rectangle<float> box)
    {
        g.setFont (kit::labelLight (14.5f));
        g.setColour (kit::inkDim);
        // At most three lines, and a minimum scale of 1 keeps the letters from being squeezed. The
        // mode comes from the state, not from the live parameter, so the picture matches the state
        // it is stored under.
        g.drawFittedText (helpTextFor (m), box.toNearestInt(), juce::Justification::centredLeft, 3, 1.0f);
    };
    if (m == Mode::transpose)
    {
        g.setFont (kit::label (13.0f));
        g.setColour (kit::ink);
        g.drawText ("TRANSPOSE", juce::Rectangle<float> (34.0f, 504.0f, 300.0f, 14.0f),
                    juce::Justification::centredLeft, false);
        help ({ 34.0f, 524.0f, W - 68.0f, 52.0f });
    }
    else if (m == Mode::quantize)
    {
        // The scale button shows just the chosen scale, so its caption is painted here, above the
        // button's top edge at y = 524.
        g.setFont (kit::label (13.0f));
        g.setColour (kit::ink);
        g.drawText ("SCALE", juce::Rectangle<float> (424.0f, 506.0f, 100.0f, 14.0f), juce::Justification::centredLeft,
                    false);
    }
    else if (m == Mode::robot)
        help ({ 224.0f, 516.0f, juce::jmax (0.0f, W - 258.0f), 60.0f });
    else if (m == Mode::midi)
        help ({ 134.0f, 516.0f, juce::jmax (0.0f, W - 168.0f), 60.0f });

    g.setColour (kit::ink.withAlpha ((juce::uint8) 0x47));
    // A divider in the gap between OUTPUT, which ends at x = 424, and DOUBLE, which starts at 446.
    g.fillRect (432.0f, 606.0f, 1.0f, 72.0f);

    // The knobs' faces, where each knob will draw its pointer over them.
    for (const auto& face : state.knobFaces)
    {
        // Restores the origin after each face. setOrigin() adds to the current origin, so without
        // this the second face would be shifted by the position of the first.
        const juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (face.bounds.getPosition());
        face.knob->drawFace (g);
    }
}

//==============================================================================
void BrovikPaxEditor::tick()
{
    const auto now = clock();
    auto& presets = processor.presets;

    setTextIfDifferent (presetName, presets.currentName() + (presets.isModified() ? " *" : ""));

    // Comes before the comparisons below: layoutMode() repaints the whole window, and its new
    // tooltip, visibility and dimming are then in place for the rest of the tick.
    if (currentMode() != lastMode)
        layoutMode();

    // Limited to the eight scale indices 0 to 7 before the name is looked up.
    const int scale = juce::jlimit (0, 7, (int) scaleValue->load());
    setTextIfDifferent (scaleButton, pax::scaleName (scale));

    noteDisplay.update (now);

    // WIDTH affects the double, so it is dimmed while DOUBLE is off. As with PITCH in ROBOT mode,
    // this also takes its face out of the panel picture.
    setAlphaIfDifferent (widthKnob, doubleButton.getToggleState() ? 1.0f : 0.4f);

    const auto capture = processor.recorder.state();
    const bool playing = processor.preview.isPlaying();
    const int generation = processor.worker.generation();
    // The view is fetched again only when the worker's number has moved on. LISTEN is enabled from
    // this same stored view further down, so the button and the waveform agree.
    if (generation != lastClipVersion)
    {
        lastClipVersion = generation;
        clipDisplay.clip = currentClip();
        clipDisplay.repaint();
    }
    clipDisplay.refresh();

    using Capture = CaptureRecorder::State;
    // Lit both while armed and while capturing; the text tells the two apart.
    setToggleIfDifferent (captureButton, capture != Capture::idle);
    setTextIfDifferent (captureButton,
                        capture == Capture::armed ? "ARMED" : (capture == Capture::capturing ? "STOP" : "CAPTURE"));

    const bool canListen = hasRegion (clipDisplay.clip);
    if (listenButton.isEnabled() != canListen)
        listenButton.setEnabled (canListen);
    setToggleIfDifferent (listenButton, playing);
    setTextIfDifferent (listenButton, playing ? "STOP" : "LISTEN");

    setToggleIfDifferent (loopButton, processor.preview.isLooping());

    liveSelector.refresh();
    modeSelector.refresh();
    keySelector.refresh();

    // The watchdog compares successive ticks, so it has to be called on each one and not just
    // while something plays.
    if (listenWatchdog.tick (processor.preview, processor.blockCounter.load(), now) == ListenWatchdog::Result::failed)
        setMessage (ListenWatchdog::kNoDeviceWarning, ListenWatchdog::kWarningMs);
    message.expire (now);
    // The opener is kept as long as it is running and let go on the first tick after it has
    // finished.
    if (folderOpener != nullptr && !folderOpener->isRunning())
        folderOpener.reset();

    // Only what changed since the last tick is drawn again (a mode change has repainted it all).
    const bool linked = linkValue->load() > 0.5f;
    // The area spans x 150 to 490 and y 430 to 484, which covers the LINK button and both
    // connectors. paint() then finds `linked` changed in the panel state and redraws the picture.
    if (linked != linkedShown)
        repaint (150, 430, 340, 54);
    linkedShown = linked;
    const auto latency = latencyText();
    if (latency != latencyShown)
        repaint (latencyArea());
    latencyShown = latency;

    const auto inputs = statusInputs();
    if (!sameStatus (inputs, statusShown))
        repaint (statusArea());
    statusShown = inputs;
}

void BrovikPaxEditor::setMessage (const juce::String& text, juce::uint32 durationMs)
{
    // Shown at once, without waiting for a tick. When the time is up, tick() finds through
    // sameStatus() that the message no longer shows and repaints the line.
    message.set (text, clock(), durationMs);
    repaint (statusArea());
}

//==============================================================================
void BrovikPaxEditor::captureClicked() { processor.recorder.pressKey(); }

void BrovikPaxEditor::listenClicked() { processor.preview.toggleListen(); }

void BrovikPaxEditor::loopClicked() { processor.preview.toggleLoop(); }

//==============================================================================
std::function<void (int)> BrovikPaxEditor::guarded (BrovikPaxEditor* editor, void (BrovikPaxEditor::*action) (int))
{
    // A menu answers later, possibly after the window has been closed. The safe pointer is null by
    // then and the choice is dropped.
    juce::Component::SafePointer<BrovikPaxEditor> safe (editor);
    return [safe, action] (int result)
    {
        // JUCE reports 0 when a menu is dismissed without a choice, so menu entries cannot use 0
        // as their id.
        if (result == 0)
            return;
        if (auto* e = safe.getComponent())
            (e->*action) (result);
    };
}

void BrovikPaxEditor::showMainMenu()
{
    const auto clip = currentClip();
    auto menu = menus::mainMenu (processor.presets.canDeleteCurrent(), clip != nullptr && clip->numSamples > 0,
                                 clipDisplay.showPitchCurve);
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                        guarded (this, &BrovikPaxEditor::mainMenuChosen));
}

void BrovikPaxEditor::mainMenuChosen (int id)
{
    switch (id)
    {
        case menus::deleteUserPreset:
            processor.presets.deleteCurrent();
            break;
        case menus::resetToInit:
            processor.presets.load (0);
            break;
        case menus::about:
            showAbout();
            break;
        case menus::exportMelody:
            setMessage (melodyactions::exportMelody (processor, false).status, 4000);
            break;
        case menus::detectKey:
            setMessage (melodyactions::applyDetectedKey (processor), 4000);
            break;
        case menus::showPitchCurve:
            togglePitchCurve();
            break;
        default:
            break;
    }
}

void BrovikPaxEditor::showAbout() { showDialog (menus::aboutBox (this), nullptr); }

void BrovikPaxEditor::togglePitchCurve()
{
    // The display changes before the setting is saved and is not switched back if saving fails, so
    // the choice still holds for this window.
    clipDisplay.showPitchCurve = !clipDisplay.showPitchCurve;
    clipDisplay.repaint();
    if (!userSettings.setShowPitchCurve (clipDisplay.showPitchCurve))
        setMessage ("Couldn't save the setting: it holds until the window closes", 4000);
}

void BrovikPaxEditor::showDialog (std::unique_ptr<juce::AlertWindow> window,
                                  juce::ModalComponentManager::Callback* done)
{
    window->setLookAndFeel (&lookAndFeel);
    // Noted before ownership passes on, so that the destructor can reach a dialog that is still
    // open.
    openDialogs.add (window.get());
    // The last argument makes JUCE delete the window when it is dismissed, so the release() below
    // is needed to avoid deleting it twice. `done` is handed over as well and may be null, as it
    // is for the about box.
    window->enterModalState (true, done, true);
    window.release(); // owned by the modal machinery, deleted when dismissed
}

void BrovikPaxEditor::showScaleMenu()
{
    const int c = (int) processor.apvts.getRawParameterValue (pids::scale)->load();
    auto menu = menus::scaleMenu (c);
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&scaleButton).withMinimumWidth (menus::scaleMenuMinimumWidth),
        guarded (this, &BrovikPaxEditor::scaleMenuChosen));
}

void BrovikPaxEditor::scaleMenuChosen (int id)
{
    if (id < 1)
        return;
    if (auto* p = processor.apvts.getParameter (pids::scale))
    {
        // The gesture tells the host that this is one complete user action. The value goes over
        // normalised: with indices 0 to 7, id 3 means index 2 and is sent as 2/7, about 0.286.
        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 ((float) (id - 1)));
        p->endChangeGesture();
    }
}

void BrovikPaxEditor::showPresetMenu()
{
    auto menu = menus::presetMenu (processor.presets);
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&presetName).withMinimumWidth (presetName.getWidth()),
        guarded (this, &BrovikPaxEditor::presetMenuChosen));
}

void BrovikPaxEditor::presetMenuChosen (int id)
{
    // Ids are one above the preset index, since 0 stands for a dismissed menu: id 1 loads index 0,
    // the same preset that the reset entry loads.
    if (id >= 1 && id <= menus::presetLastEntryId)
        processor.presets.load (id - 1);
    else if (id == menus::presetSaveAs)
        savePresetDialog();
    else if (id == menus::presetOpenFolder)
        folderOpener = menus::showFolder (processor.presets.folder());
}

void BrovikPaxEditor::savePresetDialog()
{
    auto window = savedialog::create (processor.presets.proposedSaveName(), this, &lookAndFeel);
    juce::Component::SafePointer<BrovikPaxEditor> safeEditor (this);
    // Taken before the window is moved away in the next statement. The callback runs after the
    // dialog closes, when the editor may be gone, so both pointers are checked there.
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window.get());
    showDialog (std::move (window),
                juce::ModalCallbackFunction::create (
                    [safeEditor, safeWindow] (int result)
                    {
                        if (result != savedialog::saveResult || safeEditor == nullptr || safeWindow == nullptr)
                            return;
                        safeEditor->saveChosen (savedialog::typedName (*safeWindow));
                    }));
}

void BrovikPaxEditor::saveChosen (const juce::String& typed)
{
    // The status text from save() is shown as it comes, for 3 seconds.
    setMessage (processor.presets.save (typed).status, 3000);
}
} // namespace brovik

// The window's layout, its timer tick by tick, the click actions and the status line.
#include "EditorFixture.h"
#include "MessageLoop.h"

#include "clip/ListenWatchdog.h"
#include "editor/StatusLine.h"

namespace
{
using paxtest::EditorFixture;
using R = juce::Rectangle<int>;

TEST_F (EditorFixture, ComponentBoundsAtTheFixedSize)
{
    // Stops the test at once if the window has another size, since every rectangle in the table
    // depends on it.
    ASSERT_EQ (editor->getLocalBounds(), R (0, 0, 640, 716));
    setParam (pids::mode, 1.0f); // the QUANTIZE panel shows KEY, SCALE and RETUNE
    // The mode reaches the layout through the tick, so without it the panel would still be
    // arranged for the previous mode.
    tick();
    auto& e = *editor;
    // NOTE and GLIDE are left out because QUANTIZE hides them. The keys from CAPTURE to the live
    // selector (y 174 to 204) lie within the clip display's rectangle (y 64 to 214), so they must
    // stay in front of it to receive clicks.
    const std::pair<juce::Component*, R> table[] = {
        { &e.presetName, { 296, 14, 200, 32 } },    { &e.prevPreset, { 500, 14, 26, 32 } },
        { &e.nextPreset, { 526, 14, 26, 32 } },     { &e.savePreset, { 556, 14, 30, 32 } },
        { &e.menuButton, { 594, 14, 30, 32 } },     { &e.clipDisplay, { 16, 64, 608, 150 } },
        { &e.captureButton, { 34, 174, 104, 30 } }, { &e.listenButton, { 148, 174, 84, 30 } },
        { &e.loopButton, { 238, 174, 66, 30 } },    { &e.liveSelector, { 406, 174, 200, 30 } },
        { &e.modeSelector, { 34, 236, 572, 46 } },  { &e.pitchKnob, { 30, 298, 160, 176 } },
        { &e.formantKnob, { 450, 298, 160, 176 } }, { &e.noteDisplay, { 204, 298, 232, 134 } },
        { &e.linkButton, { 274, 444, 92, 26 } },    { &e.keySelector, { 34, 504, 376, 48 } },
        { &e.scaleButton, { 424, 524, 104, 28 } },  { &e.retuneKnob, { 538, 498, 80, 86 } },
        { &e.fineKnob, { 24, 600, 80, 88 } },       { &e.mixKnob, { 104, 600, 80, 88 } },
        { &e.driveKnob, { 184, 600, 80, 88 } },     { &e.toneKnob, { 264, 600, 80, 88 } },
        { &e.outputKnob, { 344, 600, 80, 88 } },    { &e.doubleButton, { 446, 607, 86, 28 } },
        { &e.widthKnob, { 538, 600, 80, 88 } },
    };
    for (const auto& [component, bounds] : table)
    {
        EXPECT_EQ (component->getBounds(), bounds) << component->getBounds().toString();
        EXPECT_TRUE (component->isVisible());
    }
    // The pitch knob is above the 80 px limit and gets the big variant with its readout screen; 40
    // and 42 give the small one.
    EXPECT_EQ (e.pitchKnob.knobSize, 128);
    EXPECT_EQ (e.retuneKnob.knobSize, 40);
    EXPECT_EQ (e.mixKnob.knobSize, 42);
}

// Runs through the four modes in one window, so each step also has to undo what the previous mode
// had shown, moved or dimmed.
TEST_F (EditorFixture, ModeChangeRearrangesThePanelWithinOneTick)
{
    auto& e = *editor;
    using pax::Mode;
    struct Case
    {
        Mode mode;
        bool key, note, glide;
        // GLIDE takes the first place at x = 34 unless NOTE is there, as in ROBOT mode, where it
        // moves on to 118. In the modes that hide GLIDE this number isn't checked.
        int glideX;
        float pitchAlpha;
        const char* pitchTip;
    };
    const Case cases[] = {
        { Mode::robot, false, true, true, 118, 0.35f, "Not used in ROBOT mode (the voice sings NOTE)" },
        { Mode::midi, false, false, true, 34, 1.0f,
          "Pitch in semitones. The formants (the character of the voice) stay where they are." },
        { Mode::quantize, true, false, false, 34, 1.0f,
          "Transposes before the key snap: harmonies that stay in the scale" },
        { Mode::transpose, false, false, false, 34, 1.0f,
          "Pitch in semitones. The formants (the character of the voice) stay where they are." },
    };
    for (const auto& c : cases)
    {
        setParam (pids::mode, (float) (int) c.mode);
        tick();
        SCOPED_TRACE ((int) c.mode);
        // The editor remembers the mode it last arranged the panel for; after one tick it must
        // match the parameter.
        EXPECT_EQ (e.lastMode, c.mode);
        EXPECT_EQ (e.keySelector.isVisible(), c.key);
        EXPECT_EQ (e.scaleButton.isVisible(), c.key);
        EXPECT_EQ (e.retuneKnob.isVisible(), c.key);
        EXPECT_EQ (e.noteKnob.isVisible(), c.note);
        EXPECT_EQ (e.glideKnob.isVisible(), c.glide);
        if (c.note)
        {
            EXPECT_EQ (e.noteKnob.getX(), 34);
        }
        if (c.glide)
        {
            EXPECT_EQ (e.glideKnob.getX(), c.glideX);
        }
        // A component keeps its alpha in 8 bits, so a value such as 0.35 comes back up to one step
        // of 1/255 off.
        EXPECT_NEAR (e.pitchKnob.getAlpha(), c.pitchAlpha, 1.0f / 255.0f);
        EXPECT_EQ (e.pitchKnob.slider.getTooltip(), juce::String (c.pitchTip));
    }
}

TEST_F (EditorFixture, PresetFieldShowsTheModifiedMark)
{
    processor.presets.load (1);
    tick();
    EXPECT_EQ (editor->presetName.getButtonText(), "Half Step Up");
    // Any parameter that departs from the loaded preset brings up the mark, which the field shows
    // from the next tick on.
    setParam (pids::mix, 50.0f);
    tick();
    EXPECT_EQ (editor->presetName.getButtonText(), "Half Step Up *");
    // The handler is called directly, so the next preset is loaded by the time it returns. Loading
    // replaces the changed mix value, which is why the name of entry 2 appears without the mark.
    editor->nextPreset.onClick();
    tick();
    EXPECT_EQ (editor->presetName.getButtonText(), processor.presets.entry (2).name);
}

TEST_F (EditorFixture, PreviousAndNextWrapAroundTheList)
{
    // The count is read from the preset list, so the test holds for a list of any length. A new
    // processor starts at index 0: one step back gives n - 1, and one step forward from there
    // gives 0 again.
    const int n = processor.presets.count();
    editor->prevPreset.onClick();
    EXPECT_EQ (processor.presets.currentIndex(), n - 1);
    editor->nextPreset.onClick();
    EXPECT_EQ (processor.presets.currentIndex(), 0);
}

TEST_F (EditorFixture, ScaleFieldNamesTheScaleClampedToTheTable)
{
    // The raw value is written directly, because setting the parameter the normal way would limit
    // it to its range and never reach the editor's own clamp. No listener is told either, so the
    // tick has to read the value itself.
    auto* raw = processor.apvts.getRawParameterValue (pids::scale);
    // DORIAN at 7 is the last entry: 9 is clamped down to it and -3 up to CHROMATIC at 0. An
    // unclamped index would read outside the table of names.
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "CHROMATIC" }, { 5.0f, "MIN. PENTA" }, { 7.0f, "DORIAN" }, { 9.0f, "DORIAN" }, { -3.0f, "CHROMATIC" },
    };
    for (const auto& [value, text] : cases)
    {
        raw->store (value); // as a corrupt state would leave it
        tick();
        EXPECT_EQ (editor->scaleButton.getButtonText(), juce::String (text)) << value;
    }
}

TEST_F (EditorFixture, WidthDimsWhileDoubleIsOff)
{
    tick();
    EXPECT_NEAR (editor->widthKnob.getAlpha(), 0.4f, 1.0f / 255.0f);
    setParam (pids::dbl, 1.0f);
    tick();
    EXPECT_TRUE (editor->doubleButton.getToggleState());
    EXPECT_NEAR (editor->widthKnob.getAlpha(), 1.0f, 1.0f / 255.0f);
    // The click is only posted here, so the parameter still has its old value until the message
    // loop has run.
    editor->doubleButton.triggerClick(); // a message: the attachment turns the parameter off
    EXPECT_TRUE (
        paxtest::messagesUntil ([&] { return processor.apvts.getRawParameterValue (pids::dbl)->load() < 0.5f; }));
    tick();
    // Checked again after the tick, which must follow the parameter and not write the button's
    // earlier state back into it.
    EXPECT_LT (processor.apvts.getRawParameterValue (pids::dbl)->load(), 0.5f);
    EXPECT_NEAR (editor->widthKnob.getAlpha(), 0.4f, 1.0f / 255.0f);
}

TEST_F (EditorFixture, CaptureKeyCyclesAndOnlyRequestsAStopWhileCapturing)
{
    auto& key = editor->captureButton;
    using State = brovik::CaptureRecorder::State;
    using Recorder = brovik::CaptureRecorder::Inspector;
    // Starting from idle, each click toggles between armed and idle. The third click shows that
    // arming works again after a disarm.
    const std::pair<State, const char*> states[] = { { State::armed, "ARMED" },
                                                     { State::idle, "CAPTURE" },
                                                     { State::armed, "ARMED" } };
    for (const auto& [state, text] : states)
    {
        editor->captureClicked();
        tick();
        EXPECT_EQ (processor.recorder.state(), state);
        EXPECT_EQ (key.getButtonText(), juce::String (text));
        EXPECT_EQ (key.getToggleState(), state != State::idle);
    }
    // Arming and disarming leave no stop request behind. This also proves that the flag was clear
    // before the click during the capture below.
    EXPECT_FALSE (Recorder::stopRequested (processor.recorder));

    setCapture (State::capturing); // the recorder started the capture
    tick();
    EXPECT_EQ (key.getButtonText(), "STOP");
    EXPECT_TRUE (key.getToggleState());
    editor->captureClicked();
    // A click during a capture raises a flag and leaves the state alone. The recorder ends the
    // capture itself, so the editor mustn't force the state to idle.
    EXPECT_EQ (processor.recorder.state(), State::capturing);
    EXPECT_TRUE (Recorder::stopRequested (processor.recorder));
}

TEST_F (EditorFixture, ListenNeedsARegionAndRestartsFromItsStart)
{
    auto& key = editor->listenButton;
    tick();
    EXPECT_FALSE (key.isEnabled());
    publishClip();
    tick();
    EXPECT_TRUE (key.isEnabled());
    // The same view object is shared, not a copy: the tick takes over the pointer that the worker
    // published last.
    EXPECT_EQ (editor->clipDisplay.clip, processor.worker.latestView());

    processor.blockCounter = 0;
    editor->listenClicked();
    EXPECT_TRUE (processor.preview.isPlaying());
    // Starting sets the playing flag and asks for a restart; the jump back to the region's start
    // is left to the audio path.
    EXPECT_TRUE (brovik::Preview::Inspector::restartPending (processor.preview));
    // Stands in for an audio callback. The counter moving on is the sign that the host is
    // processing, which keeps the watchdog from starting its fall-back.
    ++processor.blockCounter; // the host plays the preview
    tick();
    EXPECT_EQ (key.getButtonText(), "STOP");
    EXPECT_TRUE (key.getToggleState());

    // Without clearing the flag here, the checks below couldn't tell a restart requested by a
    // later click from the one left over from the first.
    brovik::Preview::Inspector::clearRestart (processor.preview); // consumed by the audio path
    editor->listenClicked();
    EXPECT_FALSE (processor.preview.isPlaying());
    // Stopping must not ask for a restart; starting again must, so that LISTEN begins at the
    // region's start and not where it was stopped.
    EXPECT_FALSE (brovik::Preview::Inspector::restartPending (processor.preview));
    tick();
    EXPECT_EQ (key.getButtonText(), "LISTEN");
    EXPECT_FALSE (key.getToggleState());

    editor->listenClicked();
    EXPECT_TRUE (processor.preview.isPlaying());
    EXPECT_TRUE (brovik::Preview::Inspector::restartPending (processor.preview));

    // The loop state is read first, so the test doesn't depend on whether looping is on by
    // default.
    const bool loop = processor.preview.isLooping();
    editor->loopClicked();
    tick();
    EXPECT_EQ (processor.preview.isLooping(), !loop);
    EXPECT_EQ (editor->loopButton.getToggleState(), !loop);
}

// The watchdog waits 151 ms for the host; this machine has no sound card, so the fall-back
// normally fails: LISTEN goes off and the red warning stays for 7 s. Should a device be
// present, the preview must instead have moved to it.
TEST_F (EditorFixture, ListenFallsBackAfter151MsOrWarnsInRed)
{
    publishClip();
    // Traced through: the baseline is taken at 0xFFFFFFFF - 26, the next tick wraps to 123 and the
    // last reaches 124. Unsigned subtraction still gives spans of 150 and 151 ms, whereas
    // comparing the times directly would go wrong after the wrap.
    now = 0xFFFFFFFFu - 60u; // the 151 ms span crosses the counter's wrap
    tick();
    editor->listenClicked();
    tick (1); // the watchdog takes its baseline
    tick (150);
    EXPECT_TRUE (processor.preview.isPlaying());
    // At 150 ms the watchdog is still waiting; the single millisecond that follows completes the
    // span.
    EXPECT_FALSE (editor->listenWatchdog.checked);
    tick (1);
    EXPECT_TRUE (editor->listenWatchdog.checked);

    if (processor.preview.isDirect())
    {
        EXPECT_TRUE (processor.preview.isPlaying());
        EXPECT_EQ (editor->statusText().text, brovik::directListeningText().toUpperCase());
        // Stopping also leaves the direct route, so the next LISTEN tries the host first again.
        editor->listenClicked();
        tick();
        EXPECT_FALSE (processor.preview.isDirect());
        return;
    }
    EXPECT_FALSE (processor.preview.isPlaying());
    auto status = editor->statusText();
    EXPECT_TRUE (status.warning);
    EXPECT_EQ (status.text,
               "NO AUDIO FROM THE HOST WHILE STOPPED: TURN ON INPUT MONITORING (I) ON THIS TRACK, OR PRESS PLAY");
    // The warning was raised at the tick that completed the 151 ms. It is still shown 6990 ms
    // later and gone at 7010 ms, where the region's drag hint takes over with the position label
    // from publishClip.
    tick (6990);
    EXPECT_TRUE (editor->statusText().warning);
    tick (20);
    EXPECT_FALSE (editor->statusText().warning);
    EXPECT_EQ (editor->statusText().text, "DRAG THE REGION INTO YOUR SESSION" + brovik::dot + "START IT AT 5.1.1 (GRID)"
                                              + brovik::dot + "OR SPOT TO ITS TIME STAMP");
}

TEST_F (EditorFixture, ListenWhileTheHostPlaysNeverFallsBack)
{
    publishClip();
    editor->listenClicked();
    tick();
    // One block after the baseline is enough to show that the host can play the preview. The 30
    // ticks add 990 ms, far beyond the 151 ms limit, while the counter stands still.
    ++processor.blockCounter;
    for (int i = 0; i < 30; ++i)
        tick(); // a second with the host stopped again after its first block
    EXPECT_TRUE (processor.preview.isPlaying());
    EXPECT_FALSE (processor.preview.isDirect());
    EXPECT_FALSE (editor->listenWatchdog.checked);
}

TEST_F (EditorFixture, ClosingTheWindowEndsADirectPreviewOnly)
{
    processor.preview.setPlaying (true); // on the host path: keeps playing after the window closes
    editor.reset();
    EXPECT_TRUE (processor.preview.isPlaying());

    // The processor outlives the window, so the preview started above is still playing when the
    // second editor opens.
    open();
    // Set through the inspector, so the direct route can be tested without an audio device.
    // Closing must then clear both flags, since that output belongs to the window.
    brovik::Preview::Inspector::setDirect (processor.preview,
                                           true); // on the computer's own output: ends with the window
    editor.reset();
    EXPECT_FALSE (processor.preview.isPlaying());
    EXPECT_FALSE (processor.preview.isDirect());
}

TEST_F (EditorFixture, FreshMessageBeatsCapturingAndWarningsDropTheirMarks)
{
    setCapture (brovik::CaptureRecorder::State::capturing);
    tick();
    EXPECT_EQ (editor->statusText().text, "CAPTURING" + brovik::dot + "STOP PLAYBACK WHEN THE VOCAL IS IN");
    // The callback that the clip display uses for its reports. The editor shows such a message for
    // 4000 ms: it still hides the capture line after 3990 ms and gives way to it after 4010 ms.
    editor->clipDisplay.onStatus ("Dropped: take.wav");
    tick (3990);
    EXPECT_EQ (editor->statusText().text, "DROPPED: TAKE.WAV");
    EXPECT_FALSE (editor->statusText().warning);
    tick (20);
    EXPECT_TRUE (editor->statusText().text.startsWith ("CAPTURING"));

    // Leading exclamation marks flag a warning within the text itself. They set `warning` and are
    // removed before the text is shown.
    editor->setMessage ("!!Couldn't write the render", 4000);
    const auto status = editor->statusText();
    EXPECT_TRUE (status.warning);
    EXPECT_EQ (status.text, "COULDN'T WRITE THE RENDER");
}

TEST_F (EditorFixture, LatencyReadoutIsTheEngineLatencyAtTheRateItWasPreparedFor)
{
    // Not prepared yet: the latency at 48 kHz the processor reports from the start.
    EXPECT_EQ (editor->latencyText(), "LATENCY 65 MS" + brovik::dot + "AUTO-COMPENSATED");
    // A Standalone without an audio device announces 44.1 kHz but never prepares the plug-in.
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    // The announced rate alone must not change the readout. Dividing the 48 kHz sample count by
    // 44100 would show about 71 ms instead of 65.
    EXPECT_EQ (editor->latencyText(), "LATENCY 65 MS" + brovik::dot + "AUTO-COMPENSATED");
    processor.prepareToPlay (44100.0, 512);
    // 2869 / 44100 is 65.06 ms: the number of samples changes with the rate, the duration stays
    // practically the same.
    EXPECT_EQ (processor.getLatencySamples(), 2869);
    EXPECT_EQ (editor->latencyText(), "LATENCY 65 MS" + brovik::dot + "AUTO-COMPENSATED");
    // The readout follows this field and not the sample count, which stays at 2869 here. The half
    // in 32.5 ms is rounded up to 33.
    processor.reportedLatencySeconds = 0.0325;
    EXPECT_EQ (editor->latencyText(), "LATENCY 33 MS" + brovik::dot + "AUTO-COMPENSATED");
}

// The cases climb from the lowest rule to the highest: preset hint, MIDI hint, region hint, direct
// listening, capturing, message. Later cases also set inputs of lower rules, so a wrong order
// gives a wrong text. Upper case and warning marks are applied elsewhere, so the texts keep their
// mixed case.
TEST (StatusLine, FirstApplicableRuleWins)
{
    using brovik::dot;
    brovik::StatusInputs base;
    // Chosen to hit the edge of the expired message: set at 1000 for 4000 ms, it ends at exactly
    // 5000, and the end no longer counts as showing.
    base.now = 5000;
    base.presetName = "Octave Up";
    struct Case
    {
        const char* what;
        std::function<void (brovik::StatusInputs&)> set;
        juce::String expected;
    };
    const Case cases[] = {
        { "idle", [] (auto&) {}, "Octave Up" + dot + "double-click a knob to reset it" },
        { "expired message", [] (auto& s) { s.message.set ("old", 1000, 4000); },
          "Octave Up" + dot + "double-click a knob to reset it" },
        { "midi waiting", [] (auto& s) { s.mode = pax::Mode::midi; },
          "MIDI mode: send a MIDI track to Brovik Pax and play notes" },
        { "midi held",
          [] (auto& s)
          {
              s.mode = pax::Mode::midi;
              // A held note means that MIDI is arriving, so the hint to send some is dropped.
              s.heldMidiNote = 60;
          },
          "Octave Up" + dot + "double-click a knob to reset it" },
        { "region, no position",
          [] (auto& s)
          {
              // MIDI mode with no note held would give the MIDI hint by itself; the region's hint
              // has to win over it.
              s.mode = pax::Mode::midi;
              s.hasRegion = true;
          },
          "Drag the region into your session" },
        { "region while host plays",
          [] (auto& s)
          {
              s.hasRegion = true;
              // While the host plays, the drag hint is withheld although a region exists, and the
              // line falls through to the preset.
              s.hostPlaying = true;
          },
          "Octave Up" + dot + "double-click a knob to reset it" },
        { "region with stamp",
          [] (auto& s)
          {
              s.hasRegion = true;
              // Zero is a valid time stamp, the very start of the timeline, so it must not be
              // taken for a missing one.
              s.timeInSamples = 0;
          },
          "Drag the region into your session" + dot + "or Spot to its time stamp" },
        { "direct",
          [] (auto& s)
          {
              s.hasRegion = true;
              s.previewPlaying = true;
              s.directActive = true;
          },
          brovik::directListeningText() },
        { "capturing",
          [] (auto& s)
          {
              // Direct listening is active as well, to prove that capturing comes before it.
              s.directActive = s.previewPlaying = true;
              s.capturing = true;
          },
          "Capturing" + dot + "stop playback when the vocal is in" },
        { "message",
          [] (auto& s)
          {
              s.capturing = true;
              s.message.set ("Preset saved: x", 4999, 3000);
          },
          "Preset saved: x" },
    };
    for (const auto& c : cases)
    {
        // Each case starts from a fresh copy, so inputs set by one don't leak into the next.
        auto in = base;
        c.set (in);
        EXPECT_EQ (brovik::chooseStatus (in), c.expected) << c.what;
    }
}

TEST (StatusLine, MessageTimesSurviveTheCounterWrap)
{
    brovik::StatusMessage m;
    EXPECT_FALSE (m.showing (0));
    // With an end time of 0, a signed difference to 0x90000000 would put that end in the future
    // and show an empty message. An unset message therefore needs its own check.
    EXPECT_FALSE (m.showing (0x90000000u)); // nothing set: never shown, whatever the counter
    // This start lies 4096 ms before the wrap, so the message ends at 7000 - 4096 = 2904 in the
    // new round. It shows up to and including millisecond 6999 of its span.
    m.set ("Preset saved: a", 0xFFFFF000u, 7000);
    EXPECT_TRUE (m.showing (0xFFFFF000u));
    EXPECT_TRUE (m.showing (0xFFFFF000u + 6999u));
    EXPECT_FALSE (m.showing (0xFFFFF000u + 7000u));
    // 2^31 ms after the end, about 25 days, a signed difference can't tell past from future any
    // more. Forgetting the message once it has run out avoids the question.
    m.expire (0xFFFFF000u + 7000u);
    EXPECT_FALSE (m.showing (0xFFFFF000u + 7000u + 0x80000000u)); // forgotten, so no comeback
}

TEST (StatusLine, WarningMarksAreRemovedAndTextUpperCased)
{
    // One or two marks count when they lead the text. A mark at the end is ordinary punctuation:
    // it stays and raises no warning, so a preset name may contain it. Empty text stays empty.
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "!!Couldn't save", "COULDN'T SAVE", true },
        { "!a", "A", true },
        { "Preset saved: a!", "PRESET SAVED: A!", false },
        { "", "", false },
    };
    for (const auto& [in, text, warning] : cases)
    {
        const auto s = brovik::presentStatus (in);
        EXPECT_EQ (s.text, juce::String (text));
        EXPECT_EQ (s.warning, warning) << in;
    }
}
} // namespace

// The melody through the whole plug-in: a take captured at a musical position, transcribed by
// the worker, exported as a MIDI file (its first note at the captured bar and beat), dragged
// out of the clip display with Alt held as the region's melody, and its key set on KEY and
// SCALE in one gesture; and what each says when it cannot.

#include "clip/ClipDisplay.h"
#include "clip/MelodyActions.h"

#include "../plugin/CaptureRig.h"
#include "SungVoices.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

using paxtest::CaptureRig;

namespace
{
// A tune in D major that starts singing with the take's first sample.
race::Clip dMajorTune()
{
    using race::Vowel;
    std::vector<race::Segment> melody;
    const std::pair<int, double> notes[] = { { 50, 0.5 }, { 54, 0.4 }, { 57, 0.4 }, { 55, 0.3 }, { 54, 0.3 },
                                             { 52, 0.3 }, { 50, 0.7 }, { 0, 0.3 },  { 57, 0.4 }, { 59, 0.3 },
                                             { 61, 0.3 }, { 62, 0.8 }, { 57, 0.4 }, { 50, 0.9 }, { 0, 0.3 } };
    for (const auto& [n, s] : notes)
        melody.push_back ({ s, (double) n, (double) n, n > 0 ? 5.5 : 0.0, n > 0 ? 25.0 : 0.0, Vowel::a });
    return race::renderVoice ("tune", melody, false, 48000.0);
}

struct MelodyActions : ::testing::Test
{
    void SetUp() override
    {
        folder = paxtest::uniqueTempFolder ("pax_melody");
        rig.processor->renderFolder = folder;
    }
    void TearDown() override { folder.deleteRecursively(); }

    // Captures the samples with the host at `ppq`, then waits for the render and the melody.
    void capture (const std::vector<float>& samples, double ppq, double bpm, int numerator)
    {
        rig.head.ppq = ppq;
        rig.head.bpm = bpm;
        rig.head.numerator = numerator;
        rig.pressCapture();
        const auto signal = [&] (int64_t i) { return i < (int64_t) samples.size() ? samples[(size_t) i] : 0.0f; };
        while (rig.sent < (int64_t) samples.size())
            rig.processBlock (signal);
        rig.head.playing = false;
        rig.processBlock (signal);
        ASSERT_TRUE (paxtest::eventually ([&] { return rig.processor->worker.latestWithMelody().melody != nullptr; }))
            << "no melody within the minute the wait allows";
    }

    juce::MidiFile read (const juce::File& f)
    {
        juce::FileInputStream in (f);
        juce::MidiFile m;
        EXPECT_TRUE (in.openedOk() && m.readFrom (in)) << f.getFullPathName();
        return m;
    }

    static std::vector<std::pair<double, int>> noteOns (const juce::MidiFile& m)
    {
        std::vector<std::pair<double, int>> out;
        for (const auto* e : *m.getTrack (0))
            if (e->message.isNoteOn())
                out.emplace_back (e->message.getTimeStamp(), e->message.getNoteNumber());
        return out;
    }

    CaptureRig rig;
    juce::File folder;
    const juce::Time when{ 2026, 11, 21, 14, 5, 9, 0, true };
};
} // namespace

TEST_F (MelodyActions, ExportPutsTheFirstNoteAtTheCapturedBarAndBeat)
{
    // 3/4 at 100 bpm from bar 5, beat 2: quarter 4 * 3 + 1 = 13.
    const auto tune = dMajorTune();
    capture (tune.samples, 13.0, 100.0, 3);

    const auto result = brovik::melodyactions::exportMelody (*rig.processor, false, when);
    ASSERT_TRUE (result.file.existsAsFile()) << result.status;
    EXPECT_EQ (result.file.getParentDirectory(), folder);
    EXPECT_EQ (result.file.getFileName(), "Init Melody 2026-12-21 14-05-09.mid");
    EXPECT_EQ (result.status, "Melody exported: Init Melody 2026-12-21 14-05-09.mid");

    const auto file = read (result.file);
    juce::MidiMessageSequence tempos, meters;
    file.findAllTempoEvents (tempos);
    file.findAllTimeSigEvents (meters);
    ASSERT_EQ (tempos.getNumEvents(), 1);
    EXPECT_NEAR (tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote(), 0.6, 1e-6);
    int num = 0, den = 0;
    meters.getEventPointer (0)->message.getTimeSignatureInfo (num, den);
    EXPECT_EQ (num, 3);
    EXPECT_EQ (den, 4);

    const auto ons = noteOns (file);
    const std::vector<int> sung{ 50, 54, 57, 55, 54, 52, 50, 57, 59, 61, 62, 57, 50 };
    std::vector<int> keys;
    for (const auto& [tick, key] : ons)
        keys.push_back (key);
    EXPECT_EQ (keys, sung);
    // Bar 5, beat 2 is tick 13 * 480; the voice sets in over its first 20 ms.
    ASSERT_FALSE (ons.empty());
    EXPECT_NEAR (ons[0].first, 13.0 * 480.0, 0.05 * 100.0 / 60.0 * 480.0);

    // A second export in the same second gets a name of its own.
    const auto again = brovik::melodyactions::exportMelody (*rig.processor, false, when);
    EXPECT_EQ (again.file.getFileName(), "Init Melody 2026-12-21 14-05-09_2.mid");
}

TEST_F (MelodyActions, AltDragTakesTheRegionsMelodyFromTheRegionsStart)
{
    const auto tune = dMajorTune();
    capture (tune.samples, 0.0, 120.0, 4);
    // The region: the second phrase, from beat 6 (3 s) on; the phrase starts 0.2 s later.
    rig.processor->worker.setSelection (6 * 24000, (int64_t) tune.samples.size());
    ASSERT_TRUE (rig.waitForView (2));

    brovik::ClipDisplay display (*rig.processor);
    display.setSize (636, 150);
    display.clip = rig.view();
    juce::StringArray statuses, dragged;
    display.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    display.startFileDrag = [&] (const juce::StringArray& files, juce::Component*)
    {
        dragged.addArray (files);
        return true;
    };
    const auto event = [&] (float x, juce::Point<float> down)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 80.0f },
                                 juce::ModifierKeys (juce::ModifierKeys::altModifier), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &display, &display, now, down, now, 1, x != down.x);
    };
    const float inside = display.sampleToX ((display.clip->selStart + display.clip->selEnd) / 2);
    const juce::Point<float> down (inside, 80.0f);
    display.mouseDown (event (inside, down));
    display.mouseDrag (event (inside + 20.0f, down));
    display.mouseUp (event (inside + 20.0f, down));

    ASSERT_EQ (dragged.size(), 1);
    const juce::File file (dragged[0]);
    EXPECT_EQ (file.getFileExtension(), ".mid");
    ASSERT_EQ (statuses.size(), 1);
    EXPECT_EQ (statuses[0], "Dropped melody: " + file.getFileName());
    const auto ons = noteOns (read (file));
    std::vector<int> keys;
    for (const auto& [tick, key] : ons)
        keys.push_back (key);
    EXPECT_EQ (keys, (std::vector<int>{ 57, 59, 61, 62, 57, 50 }));
    // 0.2 s after the region's start is 0.4 quarter notes, 192 ticks.
    ASSERT_FALSE (ons.empty());
    EXPECT_NEAR (ons[0].first, 192.0, 0.05 * 2.0 * 480.0);

    // A region in the breath between the phrases holds no notes.
    rig.processor->worker.setSelection (141000, 150000);
    ASSERT_TRUE (rig.waitForView (3));
    const auto none = brovik::melodyactions::exportMelody (*rig.processor, true, when);
    EXPECT_EQ (none.status, "No sung notes in the region");
    EXPECT_EQ (none.file, juce::File());
}

TEST_F (MelodyActions, DetectKeySetsKeyAndScaleInOneGesture)
{
    struct Gestures : juce::AudioProcessorListener
    {
        juce::StringArray log;
        void audioProcessorParameterChanged (juce::AudioProcessor* p, int index, float) override
        {
            log.add ("set " + p->getParameters()[index]->getName (20));
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor* p, int index) override
        {
            log.add ("begin " + p->getParameters()[index]->getName (20));
        }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor* p, int index) override
        {
            log.add ("end " + p->getParameters()[index]->getName (20));
        }
    } gestures;

    const auto tune = dMajorTune();
    capture (tune.samples, 0.0, 120.0, 4);
    rig.processor->addListener (&gestures);
    const auto status = brovik::melodyactions::applyDetectedKey (*rig.processor);
    rig.processor->removeListener (&gestures);

    EXPECT_TRUE (status.startsWith (juce::String::fromUTF8 ("Key: D MAJOR  \xc2\xb7  confidence "))) << status;
    EXPECT_TRUE (status.endsWith (" %")) << status;
    EXPECT_EQ (rig.processor->apvts.getRawParameterValue (pids::key)->load(), 2.0f);
    EXPECT_EQ (rig.processor->apvts.getRawParameterValue (pids::scale)->load(), 1.0f);
    EXPECT_EQ (gestures.log,
               juce::StringArray ({ "begin Key", "begin Scale", "set Key", "set Scale", "end Scale", "end Key" }));
}

TEST_F (MelodyActions, SayWhyWhenThereIsNothingToUse)
{
    auto& p = *rig.processor;
    EXPECT_EQ (brovik::melodyactions::exportMelody (p, false, when).status, "No clip to take the melody from");
    EXPECT_EQ (brovik::melodyactions::applyDetectedKey (p), "No clip to detect the key of");

    // One held note: a melody, but no key to tell; KEY and SCALE stay as they were.
    std::vector<float> held ((size_t) 96000);
    for (size_t i = 0; i < held.size(); ++i)
        held[i] = paxtest::voice ((int64_t) i);
    capture (held, 0.0, 120.0, 4);
    EXPECT_EQ (brovik::melodyactions::applyDetectedKey (p), "Too few notes in the clip to detect the key");
    EXPECT_EQ (p.apvts.getRawParameterValue (pids::key)->load(), 0.0f);
    EXPECT_EQ (p.apvts.getRawParameterValue (pids::scale)->load(), 0.0f);
    const auto one = brovik::melodyactions::exportMelody (p, false, when);
    ASSERT_TRUE (one.file.existsAsFile()) << one.status;
    EXPECT_EQ (noteOns (read (one.file)).size(), 1u);

    // A render folder that is a file: nothing is written, and the status says so.
    const auto notAFolder = folder.getChildFile ("file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    p.renderFolder = notAFolder;
    EXPECT_EQ (brovik::melodyactions::exportMelody (p, false, when).status, "Couldn't write the melody");
    EXPECT_EQ (notAFolder.loadFileAsString(), "x");
}

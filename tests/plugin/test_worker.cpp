// The render worker: what a published view holds, when renders happen and are abandoned, the
// peaks and the position label, and a prompt shutdown.

#include "CaptureRig.h"
#include "WorkerInspector.h"

#include "plugin/ClipPeaks.h"
#include "plugin/PositionLabel.h"

using paxtest::CaptureRig;

namespace
{
CaptureRig::Processor::CaptureInfo clipAt (double ppq, bool hasPpq = true)
{
    CaptureRig::Processor::CaptureInfo info;
    info.ppq = ppq;
    info.hasPpq = hasPpq;
    info.timeInSamples = 1000;
    return info;
}

int engineLatency (double rate)
{
    pax::Engine e;
    e.prepare (rate, 512);
    return e.latency();
}

// What the worker's renders did, as seen from its per-chunk observation point.
struct RenderWatch
{
    std::atomic<int> chunks{ 0 };
    std::atomic<int> started{ 0 };
    std::atomic<int> completed{ 0 };
    std::atomic<float> lastCompletedOutput{ 0.0f };
    std::atomic<int32_t> generationAtLastCompletion{ -1 };
    std::atomic<bool> slow{ false };
    // While set, a render waits at the end of its first chunk (and says so in `held`).
    std::atomic<bool> hold{ false };
    std::atomic<bool> held{ false };

    void attach (CaptureRig::Processor& p, int64_t clipLength)
    {
        const int64_t total = clipLength + engineLatency (48000.0);
        p.worker.onRenderChunk = [this, &p, total] (const pax::Params& params, int64_t chunkStart)
        {
            ++chunks;
            if (chunkStart == 0)
                ++started;
            if (chunkStart + 512 >= total)
            {
                ++completed;
                lastCompletedOutput = params.output;
                generationAtLastCompletion = p.worker.generation();
            }
            if (slow.load())
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            if (chunkStart == 0 && hold.load())
            {
                held = true;
                while (hold.load() && !brovik::RenderWorker::Inspector::quitting (p.worker))
                    std::this_thread::yield();
                held = false;
            }
        };
    }
};
} // namespace

TEST (RenderWorker, ATwoSecondTakePublishesTheWholeClipAsRegionWithPeaks)
{
    CaptureRig rig;
    rig.head.ppq = 8.0;
    rig.pressCapture();
    rig.play (2.0);
    rig.stopHost();
    ASSERT_TRUE (rig.waitForView (1));

    const auto view = rig.view();
    auto& p = *rig.processor;
    EXPECT_EQ (view->generation, 1);
    EXPECT_EQ (view->numSamples, 96000);
    EXPECT_EQ (view->selStart, 0);
    EXPECT_EQ (view->selEnd, 96000);
    EXPECT_EQ (view->dryPeaks.size(), 600u);
    EXPECT_EQ (view->wetPeaks.size(), 600u);
    ASSERT_EQ (view->region.getNumChannels(), 2);
    ASSERT_EQ (view->region.getNumSamples(), 96000);
    EXPECT_EQ (view->positionLabel, "3|1|000");
    EXPECT_EQ (view->timeInSamples, 0);

    // Neutral settings: the region is the clip itself, sample for sample, with no latency offset.
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 96000; ++i)
            worst = std::max (worst, std::abs (view->region.getSample (c, i) - paxtest::voice (i)));
    EXPECT_LT (worst, 1.0e-4f);
    for (size_t i = 0; i < 600; ++i)
        EXPECT_NEAR (view->wetPeaks[i], view->dryPeaks[i], 1.0e-4f);

    EXPECT_EQ (p.preview.length(), 96000);
    EXPECT_DOUBLE_EQ (p.preview.sampleRate(), 48000.0);
}

TEST (RenderWorker, ASelectionRendersItsRegionWithItsBarBeatAndTick)
{
    CaptureRig rig;
    auto& p = *rig.processor;
    rig.loadClip (4 * 48000, clipAt (8.0), 48000, 72000);
    ASSERT_TRUE (rig.waitForView (1));
    const auto view = rig.view();
    EXPECT_EQ (view->selStart, 48000);
    EXPECT_EQ (view->selEnd, 72000);
    EXPECT_EQ (view->positionLabel, "3|3|000");
    ASSERT_EQ (view->region.getNumSamples(), 24000);
    EXPECT_NEAR (view->region.getSample (0, 100), paxtest::voice (48100), 1.0e-4f);
    EXPECT_NEAR (view->region.getSample (1, 100), 0.5f * paxtest::voice (48100), 1.0e-4f);

    // A selection beyond the clip is clamped; an empty one gives an empty region and preview.
    p.worker.setSelection (500000, 900000);
    ASSERT_TRUE (rig.waitForView (2));
    EXPECT_EQ (rig.view()->selStart, 4 * 48000);
    EXPECT_EQ (rig.view()->region.getNumSamples(), 0);
    EXPECT_EQ (rig.view()->positionLabel, "5|1|000");
    EXPECT_EQ (p.preview.length(), 0);
}

TEST (PositionLabel, SplitsQuarterNotesIntoBarBeatAndTick)
{
    const double halfSample = 0.5 / 24000.0; // quarter notes in half a sample at 120 bpm, 48 kHz
    const struct
    {
        double q;
        int num, den;
        const char* label;
    } cases[] = {
        { 0.0, 4, 4, "1|1|000" },
        { 8.0 + 2.0, 4, 4, "3|3|000" },         // ppq 8, one second in at 120 bpm
        { 10.0 - halfSample, 4, 4, "3|3|000" }, // rounds onto the beat, not to 3|2|960
        { 10.0 - 1.0 / 960.0, 4, 4, "3|2|959" },
        { 0.25, 4, 4, "1|1|240" },
        { 1.5, 6, 8, "1|4|000" }, // 6/8: beats are eighth notes
        { 3.0, 6, 8, "2|1|000" }, // and a bar is three quarter notes
        { 3.25, 6, 8, "2|1|240" },
        { 7.0, 3, 4, "3|2|000" },
        { -0.5, 4, 4, "0|4|480" },
        { 5.0, 0, 0, "2|1|960" }, // below 2 counts as 1: whole-note beats, one per bar
        { std::numeric_limits<double>::quiet_NaN(), 4, 4, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (brovik::positionLabel (c.q, c.num, c.den), c.label) << c.q << " in " << c.num << "/" << c.den;
}

TEST (ClipPeaks, ShortClipsRepeatSamplesAndNoBinIsEmpty)
{
    juce::AudioBuffer<float> clip (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        clip.setSample (0, i, (float) (i + 1) / 300.0f);
        clip.setSample (1, i, -(float) (i + 1) / 150.0f); // the louder channel wins
    }
    const auto bins = brovik::peaks (clip, 300, 600);
    ASSERT_EQ (bins.size(), 600u);
    for (int b = 0; b < 600; ++b)
        EXPECT_FLOAT_EQ (bins[(size_t) b], (float) (b / 2 + 1) / 150.0f) << "bin " << b;

    const auto one = brovik::peaks (clip, 1, 600);
    EXPECT_EQ (std::count (one.begin(), one.end(), 1.0f / 150.0f), 600);
    const auto none = brovik::peaks (clip, 0, 600);
    EXPECT_EQ (std::count (none.begin(), none.end(), 0.0f), 600);
    clip.clear();
    const auto cleared = brovik::peaks (clip, 300, 600);
    EXPECT_EQ (std::count (cleared.begin(), cleared.end(), 0.0f), 600);

    // Long clips: bin i covers [i·n/600, (i+1)·n/600).
    juce::AudioBuffer<float> spike (2, 96000);
    spike.clear();
    spike.setSample (1, 48159, 0.75f);
    const auto spikes = brovik::peaks (spike, 96000, 600);
    EXPECT_FLOAT_EQ (spikes[300], 0.75f);
    EXPECT_EQ (std::count (spikes.begin(), spikes.end(), 0.0f), 599);
}

TEST (RenderWorker, TurningAKnobPublishesFewViewsAndEndsOnTheLastSettings)
{
    RenderWatch watch; // outlives the processor, whose worker reports to it
    CaptureRig rig;
    auto& p = *rig.processor;
    const int64_t length = 20 * 48000;
    watch.attach (p, length);
    watch.slow = true; // renders long enough for every round of changes to land inside one
    rig.loadClip (length, clipAt (0.0), 0, length);

    const int rounds = 8;
    const int changesPerRound = 15;
    float value = 0.0f;
    for (int r = 0; r < rounds; ++r)
    {
        const int started = watch.started.load();
        ASSERT_TRUE (paxtest::eventually ([&] { return watch.started.load() > started && watch.chunks.load() > 0; }));
        for (int k = 0; k < changesPerRound; ++k)
        {
            value = -12.0f + 0.5f * (float) ((r * changesPerRound + k) % 40);
            rig.setParameter (pids::output, value);
        }
    }
    ASSERT_TRUE (paxtest::eventually (
        [&]
        {
            return watch.lastCompletedOutput.load() == value && !p.worker.isRendering() && !p.worker.renderPending()
                   && p.worker.generation() == watch.generationAtLastCompletion.load() + 1;
        }));

    const int views = p.worker.generation();
    EXPECT_LE (views, rounds + 1) << "each round of changes publishes at most the render it interrupted";
    EXPECT_LT (views, rounds * changesPerRound / 10);
    EXPECT_GT (watch.started.load(), views) << "interrupted renders are abandoned, not published";
    EXPECT_EQ (rig.view()->generation, views);
}

TEST (RenderWorker, LiveAloneRendersNothingAndNoClipMeansNoRender)
{
    RenderWatch watch; // outlives the processor, whose worker reports to it
    CaptureRig rig;
    auto& p = *rig.processor;
    watch.attach (p, 48000);

    // Without a clip the worker takes the request and publishes nothing: the view of the clip
    // loaded once it has taken the request is the first one.
    rig.setParameter (pids::pitch, 3.0f);
    ASSERT_TRUE (paxtest::eventually ([&] { return !p.worker.renderPending(); }));
    rig.loadClip (48000, clipAt (0.0), 0, 48000);
    ASSERT_TRUE (paxtest::eventually (
        [&]
        {
            const auto view = rig.view();
            return view != nullptr && view->numSamples == 48000 && !p.worker.isRendering();
        }));
    EXPECT_EQ (p.worker.generation(), 1);
    const int started = watch.started.load();

    // LIVE turned on and off while a render runs: the render is neither abandoned nor repeated
    // for it. The render waits at its first chunk meanwhile, so a request cannot slip past.
    watch.hold = true;
    rig.setParameter (pids::pitch, 5.0f);
    ASSERT_TRUE (paxtest::eventually ([&] { return watch.held.load(); }));
    for (int k = 0; k < 6; ++k)
        rig.setParameter (pids::live, (float) (k % 2));
    EXPECT_FALSE (p.worker.renderPending());
    watch.hold = false;
    ASSERT_TRUE (rig.waitForView (2));
    EXPECT_EQ (watch.started.load(), started + 1);
    EXPECT_EQ (p.worker.generation(), 2);
}

TEST (RenderWorker, DestructionDuringALongRenderStopsAfterTheCurrentChunk)
{
    std::atomic<bool> reached{ false };
    std::atomic<int> chunksAfterQuit{ 0 };
    std::atomic<int64_t> lastChunk{ -1 };
    CaptureRig rig;
    auto& p = *rig.processor;
    p.worker.onRenderChunk = [&] (const pax::Params&, int64_t chunkStart)
    {
        lastChunk = chunkStart;
        if (brovik::RenderWorker::Inspector::quitting (p.worker))
            ++chunksAfterQuit;
        if (chunkStart == 10 * 512)
        {
            // Hold the render here until the destructor has asked the worker to quit.
            reached = true;
            while (!brovik::RenderWorker::Inspector::quitting (p.worker))
                std::this_thread::yield();
        }
    };
    rig.loadClip (20 * 48000, clipAt (0.0), 0, 20 * 48000);
    ASSERT_TRUE (paxtest::eventually ([&] { return reached.load(); }));

    rig.processor.reset();
    EXPECT_EQ (lastChunk.load(), 10 * 512) << "no chunk after the one in progress";
    EXPECT_EQ (chunksAfterQuit.load(), 0);
}

TEST (RenderWorker, ViewsCarryTheRendersPitchAndTheClipsMelodyFollows)
{
    // A 220 Hz tone (A3, note 57) from 0.25 s to 1.25 s of a 1.5 s clip, rendered 5 semitones up.
    CaptureRig rig;
    auto& p = *rig.processor;
    rig.setParameter (pids::pitch, 5.0f);
    const auto tone = [] (int64_t i) { return i >= 12000 && i < 60000 ? paxtest::voice (i) : 0.0f; };
    rig.loadClip (72000, clipAt (0.0), 0, 72000, tone);
    ASSERT_TRUE (rig.waitForView (1));
    const auto view = rig.view();

    int64_t first = -1, last = -1;
    int voiced = 0;
    for (size_t i = 0; i < view->pitchCurve.size(); ++i)
    {
        const auto& r = view->pitchCurve[i];
        if (i > 0)
        {
            EXPECT_GT (r.sample, view->pitchCurve[i - 1].sample);
        }
        if (!r.voiced)
            continue;
        ++voiced;
        first = first < 0 ? r.sample : first;
        last = r.sample;
        if (r.sample < 14400 || r.sample > 57600)
            continue; // the tone starts and stops at full level: its edges wobble
        EXPECT_NEAR (r.detected, 57.0f, 0.1f) << r.sample;
        EXPECT_NEAR (r.rendered, 62.0f, 0.1f) << r.sample;
    }
    // A reading every 512 samples, each placed where the grain it describes lies.
    EXPECT_GE (view->pitchCurve.size(), 72000u / 512u - 1u);
    EXPECT_GT (voiced, 80);
    EXPECT_NEAR ((double) first, 12000.0, 0.03 * 48000.0);
    EXPECT_NEAR ((double) last, 60000.0, 0.03 * 48000.0);

    // The melody comes beside the view, and a new clip takes it away until its own is there.
    ASSERT_TRUE (paxtest::eventually ([&] { return p.worker.latestWithMelody().melody != nullptr; }));
    const auto melody = p.worker.latestWithMelody().melody;
    ASSERT_EQ (melody->notes.size(), 1u);
    EXPECT_EQ (melody->notes[0].note, 57);
    EXPECT_NEAR ((double) melody->notes[0].start, 12000.0, 0.03 * 48000.0);
    EXPECT_NEAR ((double) melody->notes[0].end, 60000.0, 0.03 * 48000.0);
    EXPECT_EQ (p.worker.generation(), 1); // no render of its own

    rig.loadClip (48000, clipAt (0.0), 0, 48000, paxtest::silence);
    ASSERT_TRUE (rig.waitForView (2));
    const auto after = p.worker.latestWithMelody().melody;
    EXPECT_TRUE (after == nullptr || after->notes.empty());
}

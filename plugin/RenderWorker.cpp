// The worker thread: takes finished captures into the current clip, renders the clip through a
// private engine whenever it goes stale, and publishes immutable ClipView snapshots. Nothing here
// touches the live engine; cross-thread state is atomics, clipLock, viewLock and previewLock,
// never two of them at once. Requests are flags the loop's timed wait finds; only stop() wakes it.

#include "plugin/RenderWorker.h"

#include "plugin/ClipPeaks.h"
#include "plugin/Parameters.h"
#include "plugin/PositionLabel.h"
#include "plugin/Processor.h"

#include <chrono>

namespace brovik
{
namespace
{
    constexpr int kRenderChunk = 512;
    constexpr int kPeakBins = 600;

    struct ClearOnExit
    {
        std::atomic<bool>& flag;
        ~ClearOnExit() { flag = false; }
    };
} // namespace

RenderWorker::RenderWorker (const pids::EngineSettings& s, CaptureRecorder& r, Preview& p)
    : settings (s), recorder (r), preview (p)
{
}

RenderWorker::~RenderWorker() { stop(); }

void RenderWorker::start()
{
    if (thread != nullptr)
        return;
    try
    {
        thread = std::make_unique<std::thread> ([this] { workerLoop(); });
    }
    catch (const std::exception&)
    {
        thread.reset();
    }
}

void RenderWorker::stop()
{
    {
        std::lock_guard<std::mutex> guard (workerMutex);
        renderDirty = true;
        workerQuit = true;
    }
    workerWake.notify_all();
    if (thread != nullptr && thread->joinable())
        thread->join();
    thread.reset();
}

void RenderWorker::setSelection (int64_t a, int64_t b) noexcept
{
    selA = a;
    selB = b;
    requestRender();
}

void RenderWorker::setClip (juce::AudioBuffer<float>&& audio, std::vector<CapMidi>&& notes, const CaptureInfo& info,
                            int64_t a, int64_t b)
{
    // The swap is all that happens under the lock; the old clip is freed after it.
    {
        const juce::ScopedLock lock (clipLock);
        std::swap (clipAudio, audio);
        clipMidi.swap (notes);
        clipInfo = info;
        ++clipSerial;
        selA = a;
        selB = b;
    }
    requestRender();
}

RenderWorker::Clip RenderWorker::clip() const
{
    Clip copy;
    const juce::ScopedLock lock (clipLock);
    copy.audio.makeCopyOf (clipAudio);
    copy.midi = clipMidi;
    copy.info = clipInfo;
    copy.serial = clipSerial.load();
    return copy;
}

std::shared_ptr<const ClipView> RenderWorker::latestView() const
{
    const juce::ScopedLock lock (viewLock);
    return clipView;
}

RenderWorker::Published RenderWorker::latestWithMelody() const
{
    const juce::ScopedLock lock (viewLock);
    return { clipView, clipViewMelody };
}

void RenderWorker::workerLoop()
{
    for (;;)
    {
        try
        {
            {
                std::unique_lock<std::mutex> lock (workerMutex);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (40);
                workerWake.wait_until (lock, deadline,
                                       [this]
                                       { return workerQuit.load() || renderDirty.load() || recorder.hasFinished(); });
            }
            if (workerQuit.load())
                return;

            takeCapture();
            if (renderDirty.exchange (false))
                renderClip();
            analyseMelody();
        }
        catch (...)
        {
            // Out of memory mid-render: that render is dropped; the next change tries again.
            rendering = false;
        }
    }
}

void RenderWorker::takeCapture()
{
    auto take = recorder.takeFinished();
    if (!take)
        return;
    setClip (std::move (take->audio), std::move (take->notes), take->info, 0, take->info.numSamples);
}

void RenderWorker::renderClip()
{
    // Changes in quick succession (a knob being turned) coalesce into one render.
    {
        std::unique_lock<std::mutex> lock (workerMutex);
        workerWake.wait_for (lock, std::chrono::milliseconds (15), [this] { return workerQuit.load(); });
    }
    if (workerQuit.load())
        return;
    renderDirty = false;

    juce::AudioBuffer<float> src;
    std::vector<CapMidi> notes;
    CaptureInfo info;
    int64_t serial = 0;
    {
        const juce::ScopedLock lock (clipLock);
        if (clipAudio.getNumSamples() == 0)
            return;
        src.makeCopyOf (clipAudio);
        notes = clipMidi;
        info = clipInfo;
        serial = clipSerial;
    }
    rendering = true;
    const ClearOnExit clearRendering{ rendering };

    const int64_t n = src.getNumSamples();
    const int64_t wantA = selA.load();
    const int64_t wantB = selB.load();
    const int64_t a = wantA < 0 ? 0 : std::min (wantA, n);
    const int64_t b = wantB < a ? a : std::min (wantB, n);
    const double samplesPerBeat = info.sampleRate * 60.0 / juce::jlimit (20.0, 400.0, info.bpm);

    const pax::Params params = settings.read();
    auto renderEngine = std::make_unique<pax::Engine>();
    renderEngine->prepare (info.sampleRate, kRenderChunk);
    const int64_t latency = std::max<int64_t> (renderEngine->latency(), 0);

    // The trailing zeros flush the engine's delay, so that sample latency + i belongs to sample i.
    const int64_t total = n + latency;
    std::vector<float> left ((size_t) total, 0.0f);
    std::vector<float> right ((size_t) total, 0.0f);
    if (!src.hasBeenCleared() && src.getNumChannels() > 0)
    {
        std::copy_n (src.getReadPointer (0), n, left.data());
        std::copy_n (src.getReadPointer (std::min (1, src.getNumChannels() - 1)), n, right.data());
    }

    std::vector<pax::MidiEvent> events ((size_t) BrovikPaxProcessor::kMaxMidiEvents);
    size_t cursor = 0;
    // The engine's display values after each chunk describe the grain it made last.
    const int64_t readingDelay = melody::readingDelay (info.sampleRate);
    std::vector<PitchReading> curve;
    curve.reserve ((size_t) (total / kRenderChunk + 1));
    for (int64_t pos = 0; pos < total; pos += kRenderChunk)
    {
        const int len = (int) std::min<int64_t> (kRenderChunk, total - pos);
        int count = 0;
        while (cursor < notes.size() && notes[cursor].offset < pos + len)
        {
            const auto& e = notes[cursor++];
            const pax::MidiEvent event{ (int32_t) std::max<int64_t> (e.offset - pos, 0), e.note, e.on };
            // Like the live path: past the array's end the last slot keeps the latest event.
            if (count < BrovikPaxProcessor::kMaxMidiEvents)
                events[(size_t) count++] = event;
            else
                events[BrovikPaxProcessor::kMaxMidiEvents - 1] = event;
        }
        renderEngine->process (left.data() + pos, right.data() + pos, len, params, events.data(), count);
        if (const int64_t at = pos + len - readingDelay; at >= 0 && at < n)
            curve.push_back (
                { at, renderEngine->pitchValid(), renderEngine->detectedNote(), renderEngine->targetNote() });
        if (onRenderChunk)
            onRenderChunk (params, pos);
        if (renderDirty.load() || workerQuit.load())
            return;
    }
    renderEngine.reset();

    float* workChannels[2] = { left.data() + latency, right.data() + latency };
    const juce::AudioBuffer<float> work (workChannels, 2, (int) n);

    auto view = std::make_shared<ClipView>();
    view->sampleRate = info.sampleRate;
    view->bpm = info.bpm;
    view->ppq = info.ppq;
    view->timeSigNumerator = info.timeSigNumerator;
    view->timeSigDenominator = info.timeSigDenominator;
    view->hasPpq = info.hasPpq;
    view->numSamples = n;
    view->selStart = a;
    view->selEnd = b;
    view->timeInSamples = info.timeInSamples < 0 ? -1 : info.timeInSamples;
    view->dryPeaks = peaks (src, n, kPeakBins);
    view->wetPeaks = peaks (work, n, kPeakBins);
    view->region.setSize (2, (int) (b - a));
    for (int c = 0; c < 2; ++c)
        view->region.copyFrom (c, 0, work, c, (int) a, (int) (b - a));
    if (info.hasPpq)
        view->positionLabel =
            positionLabel (info.ppq + (double) a / samplesPerBeat, info.timeSigNumerator, info.timeSigDenominator);
    view->pitchCurve = std::move (curve);

    if (renderDirty.load() || workerQuit.load())
        return;

    preview.setRegion (view->region, info.sampleRate);

    std::shared_ptr<const ClipView> previous;
    int32_t generation = 0;
    {
        const juce::ScopedLock lock (viewLock);
        generation = viewGeneration.load() + 1;
        view->generation = generation;
        previous = std::move (clipView);
        clipView = std::move (view);
        clipViewMelody = serial == melodySerial ? clipMelody : nullptr;
    }
    viewGeneration = generation;
    publishedSerial = serial;
}

void RenderWorker::analyseMelody()
{
    juce::AudioBuffer<float> src;
    double rate = 48000.0;
    int64_t serial = 0;
    {
        const juce::ScopedLock lock (clipLock);
        serial = clipSerial;
        if (serial == melodySerial || clipAudio.getNumSamples() == 0)
            return;
        src.makeCopyOf (clipAudio);
        rate = clipInfo.sampleRate;
    }

    // A wanted render, a new capture or a new clip comes first; the melody is tried again after.
    const auto stale = [this, serial]
    { return workerQuit.load() || renderDirty.load() || recorder.hasFinished() || clipSerial.load() != serial; };
    const bool stereo = !src.hasBeenCleared() && src.getNumChannels() > 1;
    const bool silent = src.hasBeenCleared() || src.getNumChannels() == 0;
    std::vector<float> zeros (silent ? (size_t) src.getNumSamples() : 0, 0.0f);
    auto transcription = std::make_shared<melody::Transcription> (
        melody::transcribe (silent ? zeros.data() : src.getReadPointer (0), stereo ? src.getReadPointer (1) : nullptr,
                            src.getNumSamples(), rate, stale));
    if (stale())
        return;
    clipMelody = transcription;
    melodySerial = serial;

    // The view on screen shows this clip: its melody is there now, without waiting for a render.
    if (publishedSerial == serial)
    {
        const juce::ScopedLock lock (viewLock);
        clipViewMelody = clipMelody;
    }
}
} // namespace brovik

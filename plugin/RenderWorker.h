#pragma once
// The render worker: owns the current clip (audio, notes, host position, selection) and a thread
// that takes finished captures into it, renders it through a private engine whenever it goes
// stale, transcribes its melody, and publishes immutable ClipView snapshots. Nothing here touches
// the live engine.
//
// Threads and real-time safety:
//   requestRender, setSelection       any thread, the audio thread included (host automation
//                                     reaches requestRender through parameterChanged);
//                                     real-time safe: atomics only, no notification (the
//                                     worker's timed wait finds the request)
//   generation, isRendering,          any thread; real-time safe
//   renderPending, selection
//   start, stop                       the message thread (the processor's constructor and
//                                     destructor); stop waits for the thread to end
//   setClip, clip, readClip           any thread but an audio one; take clipLock (setClip only
//                                     for the swap, the old clip is freed after it); clip
//                                     allocates (a copy)
//   latestView, latestWithMelody      any thread but an audio one; take viewLock for a pointer
//                                     copy
//   onRenderChunk                     set before the first clip exists; called on the worker
// clipLock guards the clip, viewLock the published view and its melody; the worker never holds
// both, nor either with previewLock.

#include "clip/Melody.h"
#include "clip/Preview.h"
#include "plugin/CaptureRecorder.h"
#include "plugin/ClipView.h"
#include "plugin/EngineSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace brovik
{
class RenderWorker
{
public:
    // A copy of the current clip, for readers that keep it.
    struct Clip
    {
        juce::AudioBuffer<float> audio{ 2, 0 };
        std::vector<CapMidi> midi;
        CaptureInfo info;
        int64_t serial = 0;
    };

    // The published view with the melody of the clip it shows (null until it is analysed).
    struct Published
    {
        std::shared_ptr<const ClipView> view;
        std::shared_ptr<const melody::Transcription> melody;
    };

    // Renders with the current `settings`, from captures `recorder` finishes, and hands each new
    // region to `preview`.
    RenderWorker (const pids::EngineSettings& settings, CaptureRecorder& recorder, Preview& preview);
    ~RenderWorker();

    // Starts the thread. Without one (the system refused it) the clip is never rendered.
    void start();
    // Ends the thread and waits for it; a render in progress is dropped.
    void stop();

    // The clip goes stale: the worker renders it again within its next wait.
    void requestRender() noexcept { renderDirty = true; }
    // Selects samples a to b of the clip (clamped to it when rendered) and asks for a render.
    void setSelection (int64_t a, int64_t b) noexcept;
    std::pair<int64_t, int64_t> selection() const noexcept { return { selA.load(), selB.load() }; }

    // Replaces the clip whole, selects a to b and asks for a render.
    void setClip (juce::AudioBuffer<float>&& audio, std::vector<CapMidi>&& notes, const CaptureInfo& info, int64_t a,
                  int64_t b);
    Clip clip() const;
    // Calls read (audio, notes, info) under clipLock; keep it short and free of other locks.
    template <typename Read>
    void readClip (Read&& read) const
    {
        const juce::ScopedLock lock (clipLock);
        read (clipAudio, clipMidi, clipInfo);
    }

    std::shared_ptr<const ClipView> latestView() const;
    Published latestWithMelody() const;
    // Counts the published views; the editor compares it to see a new one.
    int32_t generation() const noexcept { return viewGeneration.load(); }
    bool isRendering() const noexcept { return rendering.load(); }
    bool renderPending() const noexcept { return renderDirty.load(); }

    // Called on the worker after every rendered chunk with the settings of that render. Lets
    // tests watch renders; the plug-in leaves it empty.
    std::function<void (const pax::Params&, int64_t chunkStart)> onRenderChunk;

    // Read and set from the inside, for tests (a view published without a render, the
    // rendering flag).
    struct Inspector;

private:
    friend struct Inspector;

    // The thread's loop; returns when workerQuit is set.
    void workerLoop();
    // Moves a finished capture into the current clip.
    void takeCapture();
    // One render of the current clip; returns without publishing when it goes stale.
    void renderClip();
    // Transcribes the melody of a clip not yet transcribed and publishes it beside its view;
    // gives up when anything else wants the worker.
    void analyseMelody();

    const pids::EngineSettings& settings;
    CaptureRecorder& recorder;
    Preview& preview;

    mutable juce::CriticalSection clipLock;
    juce::AudioBuffer<float> clipAudio{ 2, 0 };
    std::vector<CapMidi> clipMidi;
    CaptureInfo clipInfo;
    // Counts the clips: changed (under clipLock) whenever clipAudio is replaced.
    std::atomic<int64_t> clipSerial{ 0 };
    std::atomic<int64_t> selA{ -1 };
    std::atomic<int64_t> selB{ -1 };
    std::atomic<bool> renderDirty{ false };
    std::atomic<bool> rendering{ false };
    std::atomic<bool> workerQuit{ false };
    std::atomic<int32_t> viewGeneration{ 0 };
    mutable juce::CriticalSection viewLock;
    std::shared_ptr<const ClipView> clipView;
    // The melody of the clip clipView shows (guarded by viewLock); null until it is analysed.
    std::shared_ptr<const melody::Transcription> clipViewMelody;
    std::unique_ptr<std::thread> thread;
    std::mutex workerMutex;
    // Woken only by stop(): every other request is found by the timed wait.
    std::condition_variable workerWake;

    // The worker's own: the melody of clip number melodySerial, and the clip of the last view.
    std::shared_ptr<const melody::Transcription> clipMelody;
    int64_t melodySerial = -1;
    int64_t publishedSerial = -1;

    JUCE_DECLARE_NON_COPYABLE (RenderWorker)
};
} // namespace brovik

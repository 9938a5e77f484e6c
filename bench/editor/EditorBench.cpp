// pax_editor_bench: what the open editor costs the message thread.
//
//   windowCpu/idle, windowCpu/voice — the editor in a real window (needs a display: run under
//     xvfb-run), the message thread's CPU time over PAX_BENCH_SECONDS (default 20) of wall time,
//     as a percentage of one core ("msg_cpu_pct"), with silence (the host never calls the
//     plug-in) or with a sung voice played through the processor in real time on another
//     thread (the note display and its meter move). Also counted: the window's paints per
//     second and their mean time, as the window system asked for them.
//   windowCpu/voice:2 — the same window with an empty component in place of the editor: what the
//     window system's own machinery costs the message thread.
//   tickPaint/... — offscreen: one status tick and the paint of exactly what it invalidated,
//     as the window's repaint would do it; the iteration time is both, "paint_us" the paint.
//   fullPaint — the whole window, for comparison.
//
// The message thread is this program's main thread. Nothing here is a pass/fail check.
#include "DirtyRecorder.h"
#include "Signals.h"
#include "editor/Editor.h"
#include "plugin/Processor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1.0e-9 * (double) ts.tv_nsec;
}

double seconds (Clock::duration d) { return std::chrono::duration<double> (d).count(); }

using RepaintRecorder = paxtest::DirtyRecorder;

// The top-level window the editor sits in, as a host's or the Standalone's would be.
struct Window : juce::Component
{
    void paint (juce::Graphics&) override {}
};

// A sung line: one note every 1.5 s stepping through a scale, a 5 Hz vibrato of ±30 cents and
// a short breath before each note.
std::vector<float> sungLine (double rate, double secondsLong)
{
    return paxtest::pulseVoice (
        rate, secondsLong,
        [] (double t)
        {
            const double notes[] = { 57.0, 59.0, 60.0, 62.0, 64.0, 62.0, 60.0, 59.0 };
            const double note = notes[(int) (t / 1.5) % 8] + 0.3 * std::sin (6.283185307179586 * 5.0 * t);
            return 440.0 * std::exp2 ((note - 69.0) / 12.0);
        },
        [] (double t) { return std::fmod (t, 1.5) > 1.38; });
}

// Plays the line through the processor block by block, paced like a sound card.
class VoicePlayer
{
public:
    explicit VoicePlayer (brovik::BrovikPaxProcessor& p) : processor (p), line (sungLine (48000.0, 12.0))
    {
        thread = std::thread ([this] { run(); });
    }
    ~VoicePlayer()
    {
        quit = true;
        thread.join();
    }

private:
    void run()
    {
        constexpr int block = 512;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        size_t at = 0;
        auto next = Clock::now();
        while (!quit.load())
        {
            if (at + block > line.size())
                at = 0;
            buffer.copyFrom (0, 0, line.data() + at, block);
            buffer.copyFrom (1, 0, line.data() + at, block);
            at += block;
            midi.clear();
            processor.processBlock (buffer, midi);
            next += std::chrono::microseconds ((long long) (1.0e6 * block / 48000.0));
            std::this_thread::sleep_until (next);
        }
    }

    brovik::BrovikPaxProcessor& processor;
    std::vector<float> line;
    std::atomic<bool> quit{ false };
    std::thread thread;
};

} // namespace

namespace juce
{
// One message from the system queue, waiting for it when asked to: the loop a JUCE application
// runs (MessageManager::runDispatchLoopUntil instead polls every millisecond, which would be
// measured too).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Runs the message loop as an application does, for `ms` milliseconds.
void runMessageLoop (int ms)
{
    struct Stop : juce::Timer
    {
        void timerCallback() override
        {
            done = true;
            stopTimer();
        }
        bool done = false;
    } stop;
    stop.startTimer (ms);
    while (!stop.done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

double benchSeconds()
{
    if (const char* s = std::getenv ("PAX_BENCH_SECONDS"))
        return juce::jmax (1.0, std::atof (s));
    return 20.0;
}

void windowCpu (benchmark::State& state)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        state.SkipWithError ("no display: run under xvfb-run");
        return;
    }
    const bool withVoice = state.range (0) == 1;
    const bool bare = state.range (0) == 2;
    const double span = benchSeconds();

    for (auto _ : state)
    {
        brovik::BrovikPaxProcessor processor;
        processor.prepareToPlay (48000.0, 512);
        std::unique_ptr<juce::Component> editor;
        if (bare)
            editor = std::make_unique<Window>();
        else
            editor = std::make_unique<brovik::BrovikPaxEditor> (processor);
        editor->setSize (640, 716);
        auto* recorder = new RepaintRecorder (*editor);
        editor->setCachedComponentImage (recorder);

        Window window;
        window.setOpaque (true);
        window.setBounds (0, 0, editor->getWidth(), editor->getHeight());
        window.addAndMakeVisible (*editor);
        window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        window.setVisible (true);
        // The pointer rests away from the window: no hover, no tooltip.
        const auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (area.getBottomRight() - juce::Point<int> (1, 1));

        std::unique_ptr<VoicePlayer> voice;
        if (withVoice)
            voice = std::make_unique<VoicePlayer> (processor);

        runMessageLoop (2000); // the window maps, the first paints, the voice settles

        recorder->paints = 0;
        recorder->paintSeconds = 0.0;
        const auto wall0 = Clock::now();
        const double cpu0 = threadCpuSeconds();
        runMessageLoop ((int) (1000.0 * span));
        const double cpu = threadCpuSeconds() - cpu0;
        const double wall = seconds (Clock::now() - wall0);

        state.SetIterationTime (wall);
        state.counters["msg_cpu_pct"] = 100.0 * cpu / wall;
        state.counters["paints_per_s"] = recorder->paints / wall;
        state.counters["paint_ms_mean"] =
            recorder->paints > 0 ? 1000.0 * recorder->paintSeconds / recorder->paints : 0.0;
        voice.reset();
        window.removeFromDesktop();
        editor->setCachedComponentImage (nullptr);
        window.removeChildComponent (editor.get());
        editor.reset();
    }
    state.SetLabel (bare ? "an empty window of the same size" : withVoice ? "voice" : "silence");
}

// The offscreen window: the editor with the recorder, ticked by hand at 30 Hz.
struct Offscreen
{
    Offscreen()
    {
        processor.prepareToPlay (48000.0, 512);
        editor = std::make_unique<brovik::BrovikPaxEditor> (processor);
        editor->stopTicking();
        editor->clock = [this] { return now; };
        recorder = new RepaintRecorder (*editor);
        editor->setCachedComponentImage (recorder);
        editor->setVisible (true);
        for (int i = 0; i < 5; ++i)
            tick();
        paintDirty();
    }
    ~Offscreen() { editor->setCachedComponentImage (nullptr); }

    void tick()
    {
        now += 33;
        editor->tick();
    }

    // Paints what was invalidated since the last call, as the window's repaint does.
    double paintDirty()
    {
        const auto region = recorder->dirty;
        recorder->dirty.clear();
        if (region.isEmpty())
            return 0.0;
        juce::Graphics g (image);
        g.reduceClipRegion (region);
        const auto t0 = Clock::now();
        editor->paintEntireComponent (g, true);
        return seconds (Clock::now() - t0);
    }

    brovik::BrovikPaxProcessor processor;
    std::unique_ptr<brovik::BrovikPaxEditor> editor;
    RepaintRecorder* recorder = nullptr;
    juce::Image image{ juce::Image::RGB, 640, 716, true };
    juce::uint32 now = 1000;
};

enum TickCase
{
    nothingChanges,
    meterOnly,
    noteChanges,
    knobTurns
};

void tickPaint (benchmark::State& state)
{
    const auto which = (TickCase) state.range (0);
    Offscreen w;
    w.processor.pitchValid = true;
    w.processor.detectedNote = 57.2f;
    w.processor.targetNote = 57.0f;
    for (int i = 0; i < 10; ++i)
        w.tick();
    w.paintDirty();

    double area = 0.0, painting = 0.0;
    int i = 0;
    for (auto _ : state)
    {
        ++i;
        if (which == meterOnly)
        {
            // The voice wavers by less than a cent: the markers move, the texts stay.
            const float wobble = 0.004f * std::sin (0.7f * (float) i);
            w.processor.detectedNote = 57.2f + wobble;
            w.processor.targetNote = 57.0f + 0.5f * wobble;
        }
        else if (which == noteChanges)
        {
            w.processor.detectedNote = (i % 2 == 0) ? 57.2f : 60.3f;
            w.processor.targetNote = (i % 2 == 0) ? 57.0f : 60.0f;
        }
        else if (which == knobTurns)
        {
            // A host automates PITCH: the big knob and its readout are drawn again.
            auto* pitch = w.processor.apvts.getParameter ("pitch");
            pitch->setValueNotifyingHost (pitch->convertTo0to1 ((float) (i % 2 == 0 ? 3 : 4)));
        }
        const auto t0 = Clock::now();
        w.tick();
        const double ticking = seconds (Clock::now() - t0);
        for (const auto& r : w.recorder->dirty)
            area += (double) r.getWidth() * r.getHeight();
        const double paint = w.paintDirty();
        painting += paint;
        state.SetIterationTime (ticking + paint);
    }
    const auto n = (double) juce::jmax<benchmark::IterationCount> (1, state.iterations());
    state.counters["dirty_px_per_tick"] = area / n;
    state.counters["paint_us"] = 1.0e6 * painting / n;
    const char* labels[] = { "nothing changes", "meter only", "note changes", "PITCH automated" };
    state.SetLabel (labels[which]);
}

void fullPaint (benchmark::State& state)
{
    Offscreen w;
    for (auto _ : state)
    {
        w.recorder->dirty.add (w.editor->getLocalBounds());
        state.SetIterationTime (w.paintDirty());
    }
}
} // namespace

BENCHMARK (windowCpu)->ArgName ("voice")->Arg (0)->Arg (1)->Arg (2)->Iterations (1)->UseManualTime()->Unit (
    benchmark::kSecond);
BENCHMARK (tickPaint)
    ->ArgName ("case")
    ->Arg (nothingChanges)
    ->Arg (meterOnly)
    ->Arg (noteChanges)
    ->Arg (knobTurns)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (fullPaint)->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Desktop::getInstance().getDisplays(); // connects to the display, if there is one
    // A bare X server rejects a window property JUCE sets outside a JUCE application; the
    // window itself is fine, so X errors are not fatal here.
    if (auto* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
        if (auto* setHandler = (void* (*) (int (*) (void*, void*)))::dlsym (x11, "XSetErrorHandler"))
            setHandler ([] (void*, void*) { return 0; });

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

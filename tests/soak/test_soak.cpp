// Simulated minutes of a session at 48 kHz through the real processor: random automation of
// every parameter (modes included), MIDI notes, takes started and ended by the scripted play
// head (stop, the CAPTURE key, a loop jump, too short, silent), re-prepares, selections,
// LISTEN, exports and state saves and restores at random moments, with the worker rendering
// throughout. PAX_SOAK_MINUTES sets the simulated length (default 3), PAX_SOAK_SEED the session.
//
// Afterwards: processBlock allocated and blocked nothing, every output sample was finite, not
// subnormal and within the limiter's ceiling (plus the LISTEN preview while it played), every
// accepted take became the clip sample for sample, every saved state restores the same
// parameters and clip into a fresh processor, and the render folder holds only complete files.
#include "AllocationCounter.h"
#include "CaptureRig.h"
#include "LockCounter.h"
#include "TempFolder.h"
#include "pax/OutputCeiling.h"

#include "plugin/StateCodec.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

namespace
{
using Processor = brovik::BrovikPaxProcessor;
using Capture = brovik::CaptureRecorder::State;

constexpr double kRate = 48000.0;
constexpr float kCeiling = pax::kOutputCeiling + 1.0e-5f;

double simulatedMinutes()
{
    if (const char* text = std::getenv ("PAX_SOAK_MINUTES"))
    {
        const double m = std::atof (text);
        if (std::isfinite (m) && m > 0.0)
            return m;
    }
    return 3.0;
}

// PAX_SOAK_SEED picks another session; the default one is what CI runs.
juce::int64 seed()
{
    const char* text = std::getenv ("PAX_SOAK_SEED");
    return text != nullptr ? (juce::int64) std::atoll (text) : 20261222;
}

uint32_t hash (uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    return x ^ (x >> 16);
}

// The track: sung phrases of 1.7 s on changing notes, some phrases silent, now and then a
// sample a broken source would send (NaN, infinite, far too loud). Channel 1 is quieter.
float track (int64_t t, int channel)
{
    const double seconds = (double) t / kRate;
    const auto phrase = (uint32_t) (seconds / 1.7);
    const uint32_t h = hash (phrase + 1);
    if (t % 100003 == 17)
        return std::numeric_limits<float>::quiet_NaN();
    if (t % 120011 == 5)
        return std::numeric_limits<float>::infinity();
    if (t % 77777 == 3)
        return -40.0f;
    if (h % 5 == 0)
        return 0.0f;
    const double f = 110.0 * std::pow (2.0, (double) (h % 24) / 12.0);
    const double v = 0.45 * std::sin (2.0 * juce::MathConstants<double>::pi * f * seconds)
                     + 0.12 * std::sin (4.0 * juce::MathConstants<double>::pi * f * seconds);
    return (float) (channel == 0 ? v : 0.8 * v);
}

// What the processor keeps of a track sample: its input sanitising.
float kept (int64_t t, int channel)
{
    const float v = track (t, channel);
    return std::isfinite (v) ? juce::jlimit (-16.0f, 16.0f, v) : 0.0f;
}

struct Figures
{
    int64_t blocks = 0, samples = 0, allocations = 0, locks = 0, waits = 0;
    int64_t takesAccepted = 0, takesRejected = 0, clipsChecked = 0;
    int64_t stateCycles = 0, liveRestores = 0, exports = 0, exportsTried = 0, selections = 0, prepares = 0,
            automations = 0;
    int64_t badSamples = 0;
    float loudest = 0.0f;
};

// What one saved state must bring back.
struct Saved
{
    juce::MemoryBlock blob;
    std::map<juce::String, float> values;
    juce::String preset;
    bool modified = false;
    juce::AudioBuffer<float> window; // the clip's saved window, as float
    int64_t selA = 0, selB = 0;
};

std::map<juce::String, float> parameterValues (Processor& p)
{
    std::map<juce::String, float> values;
    for (const auto& id : pids::allIds())
        values[id] = p.apvts.getRawParameterValue (id)->load();
    return values;
}

Saved save (Processor& p)
{
    Saved s;
    p.getStateInformation (s.blob);
    s.values = parameterValues (p);
    s.preset = p.presets.currentName();
    s.modified = p.presets.isModified();
    const auto clip = p.worker.clip();
    const int64_t n = clip.audio.getNumSamples();
    if (n > 0)
    {
        const int64_t a = std::clamp<int64_t> (p.worker.selection().first, 0, n);
        const int64_t b = std::clamp<int64_t> (p.worker.selection().second, a, n);
        const auto w = brovik::state::captureWindow (n, a, b, clip.info.sampleRate);
        s.window.setSize (2, (int) w.frames);
        for (int c = 0; c < 2; ++c)
            s.window.copyFrom (c, 0, clip.audio, c, (int) w.from, (int) w.frames);
        s.selA = std::max<int64_t> (a - w.from, 0);
        s.selB = std::min (b - w.from, w.frames);
    }
    return s;
}

// Whether `p`, just restored from s.blob, holds what was saved.
testing::AssertionResult restores (Processor& p, const Saved& s)
{
    for (const auto& [id, value] : s.values)
        if (p.apvts.getRawParameterValue (id)->load() != value)
            return testing::AssertionFailure()
                   << id << " " << p.apvts.getRawParameterValue (id)->load() << " instead of " << value;
    if (p.presets.currentName() != s.preset || p.presets.isModified() != s.modified)
        return testing::AssertionFailure() << "preset " << p.presets.currentName();
    if (s.window.getNumSamples() == 0)
        return testing::AssertionSuccess();

    const auto clip = p.worker.clip();
    if (clip.audio.getNumSamples() != s.window.getNumSamples())
        return testing::AssertionFailure()
               << "clip of " << clip.audio.getNumSamples() << " samples instead of " << s.window.getNumSamples();
    if (p.worker.selection().first != s.selA || p.worker.selection().second != s.selB)
        return testing::AssertionFailure()
               << "selection " << p.worker.selection().first << "…" << p.worker.selection().second;
    // Saved as 16 bits: within one step of 1/32767, and clipped at full scale.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < s.window.getNumSamples(); ++i)
        {
            const float want = juce::jlimit (-1.0f, 1.0f, s.window.getSample (c, i));
            if (std::abs (clip.audio.getSample (c, i) - want) > 0.6f / 32767.0f)
                return testing::AssertionFailure() << "sample " << i << " of channel " << c;
        }
    return testing::AssertionSuccess();
}

// The worker has nothing left to do and its view shows the current clip (when there is one).
bool rendered (Processor& p)
{
    if (p.recorder.hasFinished() || p.worker.renderPending() || p.worker.isRendering())
        return false;
    const int64_t n = [&]
    {
        const auto clip = p.worker.clip();
        return (int64_t) clip.audio.getNumSamples();
    }();
    const auto view = p.worker.latestView();
    return n == 0 || (view != nullptr && view->numSamples == n);
}

TEST (Soak, MinutesOfASessionThroughTheRealProcessor)
{
    const double minutes = simulatedMinutes();
    const int64_t total = (int64_t) (minutes * 60.0 * kRate);
    const auto folder = paxtest::uniqueTempFolder ("pax_soak");
    Figures fig;
    std::map<juce::String, int64_t> exported; // file name → frames
    std::atomic<int64_t> chunks{ 0 };

    {
        paxtest::CaptureRig rig (false);
        auto& p = *rig.processor;
        p.renderFolder = folder;
        p.worker.onRenderChunk = [&] (const pax::Params&, int64_t) { ++chunks; };
        p.prepareToPlay (kRate, 2048);
        rig.head.playing = false;
        Processor checker; // restores every saved state
        juce::Random random (seed());
        const auto& ids = pids::allIds();

        const int sizes[] = { 64, 128, 256, 441, 480, 512, 1024, 2048 };
        juce::AudioBuffer<float> buffer (2, 2048);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);

        // The transport script: the host plays for a while, then stops for a while; how a take
        // ends varies.
        enum class End
        {
            stop,
            key,
            jump
        };
        int64_t nextTransport = 0;
        End ending = End::stop;
        int64_t takeStart = -1;
        int64_t nextState = (int64_t) (5 * kRate), nextExport = (int64_t) (3 * kRate);
        int64_t nextPrepare = (int64_t) (40 * kRate);
        int64_t t = 0;

        while (t < total)
        {
            // The transport.
            if (t >= nextTransport)
            {
                if (rig.head.playing)
                {
                    if (ending == End::stop)
                        rig.head.playing = false;
                    else if (ending == End::key && p.recorder.state() == Capture::capturing)
                        rig.pressCapture();
                    else if (ending == End::jump && p.recorder.state() == Capture::capturing)
                        *rig.head.ppq += 8.0; // the host's loop
                    else
                        rig.head.playing = false;
                    nextTransport = t + (int64_t) ((0.3 + 2.5 * random.nextDouble()) * kRate);
                }
                else
                {
                    if (p.recorder.state() == Capture::idle && random.nextInt (4) != 0)
                        rig.pressCapture();
                    rig.head.playing = true;
                    // Mostly a few seconds; now and then too short to keep, or past the 30 s limit.
                    const int kind = random.nextInt (20);
                    const double seconds = kind == 0 ? 0.1 : kind == 1 ? 31.0 : 0.5 + 7.0 * random.nextDouble();
                    nextTransport = t + (int64_t) (seconds * kRate);
                    ending = (End) random.nextInt (3);
                }
            }

            // A host re-prepares now and then (a changed buffer size, a device restart).
            if (t >= nextPrepare)
            {
                p.prepareToPlay (kRate, 2048);
                ++fig.prepares;
                nextPrepare = t + (int64_t) ((30.0 + 30.0 * random.nextDouble()) * kRate);
            }

            // Host automation between blocks: one to three parameters, the mode among them.
            if (random.nextInt (3) == 0)
                for (int k = 1 + random.nextInt (3); --k >= 0;)
                {
                    p.apvts.getParameter (ids[random.nextInt (ids.size())])->setValueNotifyingHost (random.nextFloat());
                    ++fig.automations;
                }
            if (random.nextInt (400) == 0)
                p.preview.setPlaying (!p.preview.isPlaying());
            if (random.nextInt (900) == 0)
                p.preview.toggleLoop();

            const int n = (int) std::min<int64_t> (sizes[random.nextInt (8)], total - t);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, track (t + i, c));
            midi.clear();
            if (random.nextInt (6) == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (48), (juce::uint8) 100),
                               random.nextInt (n));
            if (random.nextInt (6) == 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, 36 + random.nextInt (48)), random.nextInt (n));

            const auto stateBefore = p.recorder.state();
            const bool previewBefore = p.preview.isPlaying();
            {
                const paxtest::AllocationScope allocations;
                const paxtest::LockScope locks;
                p.processBlock (buffer, midi);
                fig.allocations += allocations.count();
                fig.locks += locks.count().locks;
                fig.waits += locks.count().waits;
            }
            const auto stateAfter = p.recorder.state();
            const float limit =
                kCeiling + (previewBefore || p.preview.isPlaying() ? pax::kOutputCeiling + 1.0e-4f : 0.0f);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                {
                    const float v = buffer.getSample (c, i);
                    if (!std::isfinite (v) || std::abs (v) > limit || std::fpclassify (v) == FP_SUBNORMAL)
                        ++fig.badSamples;
                    else
                        fig.loudest = std::max (fig.loudest, std::abs (v));
                }
            rig.head.advance (n, kRate);
            ++fig.blocks;

            // The take's bookkeeping: where it started, how it ended.
            if (stateBefore == Capture::armed && stateAfter == Capture::capturing)
                takeStart = t;
            if (stateBefore == Capture::capturing
                && stateAfter != Capture::capturing) // the user listens back, then records the next take
                nextTransport = std::min (nextTransport, t + (int64_t) ((0.2 + random.nextDouble()) * kRate));
            if (stateBefore == Capture::capturing && stateAfter == Capture::armed)
                ++fig.takesRejected;
            if (stateBefore == Capture::capturing && stateAfter == Capture::idle)
            {
                ++fig.takesAccepted;
                const auto& info = paxtest::CaptureRig::Recorder::lastInfo (p.recorder);
                const int32_t length = info.numSamples;
                const int32_t notes = info.midiCount;
                // The worker makes it the clip: exactly the track's samples from the take's start.
                EXPECT_TRUE (paxtest::eventually (
                    [&]
                    {
                        const auto clip = p.worker.clip();
                        return !p.recorder.hasFinished() && clip.audio.getNumSamples() == length;
                    }))
                    << "take of " << length << " samples never became the clip";
                {
                    const auto clip = p.worker.clip();
                    EXPECT_EQ ((int32_t) clip.midi.size(), notes);
                    int wrong = 0;
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < clip.audio.getNumSamples(); ++i)
                            wrong += clip.audio.getSample (c, i) != kept (takeStart + i, c) ? 1 : 0;
                    EXPECT_EQ (wrong, 0) << "take starting at " << takeStart;
                    fig.clipsChecked += wrong == 0 ? 1 : 0;
                }
            }
            t += n;
            fig.samples = t;

            // The editor's selection (as the clip display sets it).
            if (random.nextInt (700) == 0)
            {
                const int64_t length = [&]
                {
                    const auto clip = p.worker.clip();
                    return (int64_t) clip.audio.getNumSamples();
                }();
                if (length > 0)
                {
                    const int64_t a = (int64_t) (random.nextDouble() * (double) length);
                    p.worker.setSelection (a, a + (int64_t) (random.nextDouble() * (double) (length - a)) + 1);
                    ++fig.selections;
                }
            }

            // Dragging the region out: every other time once the display shows the current clip
            // rendered (as a user waits for it), else whatever view is there, mid-render or none.
            if (t >= nextExport)
            {
                nextExport = t + (int64_t) ((2.0 + 10.0 * random.nextDouble()) * kRate);
                if (fig.exportsTried++ % 2 == 0)
                {
                    EXPECT_TRUE (paxtest::eventually ([&] { return rendered (p); }))
                        << "the display never showed the clip";
                }
                const auto file = p.exportClip();
                if (file.existsAsFile())
                {
                    ++fig.exports;
                    juce::WavAudioFormat wav;
                    std::unique_ptr<juce::AudioFormatReader> reader (
                        wav.createReaderFor (new juce::FileInputStream (file), true));
                    EXPECT_NE (reader, nullptr) << file.getFileName();
                    if (reader != nullptr)
                    {
                        EXPECT_EQ (reader->numChannels, 2u);
                        EXPECT_EQ (reader->bitsPerSample, 24u);
                        exported[file.getFileName()] = reader->lengthInSamples;
                    }
                }
            }

            // The host saves the session, and sometimes reloads it.
            if (t >= nextState && !p.recorder.hasFinished())
            {
                nextState = t + (int64_t) ((3.0 + 12.0 * random.nextDouble()) * kRate);
                const auto saved = save (p);
                checker.setStateInformation (saved.blob.getData(), (int) saved.blob.getSize());
                EXPECT_TRUE (restores (checker, saved)) << "state cycle " << fig.stateCycles;
                ++fig.stateCycles;
                if (random.nextInt (3) == 0 && p.recorder.state() != Capture::capturing)
                {
                    p.setStateInformation (saved.blob.getData(), (int) saved.blob.getSize());
                    EXPECT_TRUE (restores (p, saved)) << "live restore " << fig.liveRestores;
                    ++fig.liveRestores;
                }
            }
        }
        p.preview.setPlaying (false);
        // The last render finishes (or is abandoned) before the processor goes.
        EXPECT_TRUE (paxtest::eventually ([&] { return !p.worker.isRendering(); }));
    }

    // Only complete files: each one reads back whole, none is left over from a failed write.
    int files = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        ++files;
        const auto file = entry.getFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr) << file.getFileName();
        ASSERT_TRUE (exported.count (file.getFileName()) == 1) << file.getFileName();
        EXPECT_EQ (reader->lengthInSamples, exported[file.getFileName()]);
        // 24-bit stereo: six bytes a frame after the header.
        EXPECT_GE (file.getSize(), reader->lengthInSamples * 6 + 44) << file.getFileName();
    }
    EXPECT_EQ (files, (int) fig.exports);
    folder.deleteRecursively();

    std::cout << "soak: seed " << seed() << ", " << minutes << " simulated minutes, " << fig.blocks << " blocks ("
              << fig.samples << " samples), " << fig.automations << " automation steps, " << fig.prepares
              << " re-prepares\n"
              << "soak: takes " << fig.takesAccepted << " accepted (" << fig.clipsChecked << " checked as clips), "
              << fig.takesRejected << " rejected or dropped; " << chunks.load() << " render chunks; " << fig.selections
              << " selections; " << fig.exports << " exports of " << fig.exportsTried << " tried\n"
              << "soak: " << fig.stateCycles << " state cycles (" << fig.liveRestores << " into the live processor)\n"
              << "soak: processBlock allocated " << fig.allocations << " times, took " << fig.locks << " locks, waited "
              << fig.waits << " times" << (paxtest::lockCountingAvailable() ? "" : " (locks not counted here)")
              << "; loudest output " << fig.loudest << ", bad samples " << fig.badSamples << "\n";

    EXPECT_EQ (fig.allocations, 0);
    EXPECT_EQ (fig.locks, 0);
    EXPECT_EQ (fig.waits, 0);
    EXPECT_EQ (fig.badSamples, 0);
    EXPECT_EQ (fig.clipsChecked, fig.takesAccepted);
    // The session really was one: takes, renders, exports and state cycles all happened.
    EXPECT_GT (fig.takesAccepted, 0);
    EXPECT_GT (fig.stateCycles, 0);
    EXPECT_GT (fig.exports, 0);
    EXPECT_GT (chunks.load(), 0);
}
} // namespace

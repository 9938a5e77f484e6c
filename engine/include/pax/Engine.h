#pragma once
// The voice engine: pitch detection, pitch marks, target pitch, pitch-synchronous
// resynthesis with formant warping, and the output stage. Plain C++17, no framework types.
//
// Threading: one instance is used by one thread at a time and takes no locks.
// prepare() allocates; reset(), process() and fft() are real-time safe.

#include "Params.h"

#include <cstdint>
#include <memory>

namespace pax
{
namespace detail
{
    struct Sizes;
    class Fft;
    class Analysis;
    class Resynthesis;
    class TargetPitch;
    class OutputStage;
    struct Inspector;
} // namespace detail

class Engine
{
public:
    Engine();
    ~Engine();
    Engine (const Engine&) = delete;
    Engine& operator= (const Engine&) = delete;

    // Sizes every buffer for the rate, builds the tables, clears all state and sets latency.
    // Not real-time safe. maxBlock is accepted and not used. A rate that is not finite or not
    // positive is taken as 48000 Hz; any other is clamped to 8000 ... 768000 Hz.
    void prepare (double sampleRate, int maxBlock);

    // Discards all audio and pitch history, as prepare() does, at the prepared rate: the output
    // from here on depends only on the input from here on. Real-time safe: the buffers keep their
    // storage. Does nothing before the first prepare().
    void reset();

    // Processes n samples in place; right may be null (mono: only left is written). Any n works
    // (n < 1 does nothing): a block longer than kPieceLength samples goes through the stages in
    // consecutive pieces of kPieceLength (the last one shorter), each with the events that fall
    // into it, exactly as separate calls for those pieces would. The events are taken in their
    // order (a host's, by offset): one listed after an event of a later piece counts at the start
    // of that piece. Output sample i belongs to the input latency samples earlier. Input samples
    // that are not finite count as silence; the others are limited to -16 ... 16. Real-time safe.
    void process (float* left, float* right, int n, const Params& params, const MidiEvent* events, int eventCount);

    // The most samples the stages take in one piece: each piece places marks and synthesises once,
    // and the rings that carry a piece hold four seconds.
    static constexpr int kPieceLength = 4096;

    // In-place complex radix-2 FFT of n values (power of two, 2..fftSize), unscaled both ways.
    void fft (float* re, float* im, int n, bool inverse);

    // Samples of delay of the output against the input, set by prepare().
    int32_t latency() const { return latencySamples; }

    // What the most recent process() call synthesised, for display; for the thread that calls
    // process(), between calls (another thread reads copies the caller publishes).
    bool pitchValid() const { return shown.pitchValid; }      // the most recent synthesised grain was voiced
    float detectedNote() const { return shown.detectedNote; } // smoothed detected pitch of that grain
    float targetNote() const { return shown.targetNote; }     // pitch the grain was moved to

private:
    // One piece of a block: n samples at offset start of the caller's block, with its events;
    // p sanitised, neutral decided for the whole block.
    void processPiece (float* left, float* right, int n, int start, const Params& p, bool neutral,
                       const MidiEvent* events, int eventCount);

    friend struct detail::Inspector; // read-only view of the inside, for the engine's own tests

    // What prepare() derives from the rate, the FFT tables, and the stages of one block in the
    // order process() runs them.
    std::unique_ptr<detail::Sizes> sizes;
    std::unique_ptr<detail::Fft> transform;
    std::unique_ptr<detail::TargetPitch> target;
    std::unique_ptr<detail::Analysis> analysis;
    std::unique_ptr<detail::Resynthesis> synthesis;
    std::unique_ptr<detail::OutputStage> output;
    double sampleRate = 48000.0;
    bool prepared = false;
    int32_t latencySamples = 2048;
    struct Shown
    {
        bool pitchValid = false;
        float detectedNote = 0.0f;
        float targetNote = 0.0f;
    } shown;
};

} // namespace pax

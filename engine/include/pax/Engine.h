#pragma once
// The voice engine: pitch detection, pitch marks, target pitch, pitch-synchronous
// resynthesis with formant warping, and the output stage. Plain C++17, no framework types.
//
// Threading: one instance is used by one thread at a time and takes no locks.
// prepare() allocates; reset(), process() and fft() are real-time safe.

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

// What sets the target pitch. Any other value keeps the voice's own pitch.
enum class Mode : int32_t
{
    transpose, // the voice moved by pitch and fine
    quantize,  // snapped to key and scale
    robot,     // one fixed note, robotNote
    midi       // the held MIDI note
};

// Settings for one call of process(), in real engine units (see pids::toParams).
struct Params
{
    Mode mode = Mode::transpose; // any other value keeps the pitch
    float pitch = 0.0f;      // semitones
    float fine = 0.0f;       // cents
    float formant = 0.0f;    // semitones, clamped to -12..12
    bool link = false;       // formants follow the pitch ratio
    int32_t key = 0;         // tonic pitch class, 0 = C
    int32_t scale = 0;       // index into scaleMasks, clamped to 0..7
    int32_t robotNote = 48;  // MIDI note sung in ROBOT mode
    float retune = 0.0f;     // 0..1, QUANTIZE time constant = retune * 0.2 s
    float glide = 0.1f;      // 0..1, ROBOT/MIDI slide time constant = glide * 0.3 s
    float mix = 1.0f;        // 0..1
    float drive = 0.0f;      // 0..1
    float tone = 0.0f;       // -1 dark .. +1 thin
    bool dbl = false;        // stereo double
    float width = 1.0f;      // 0..1, double only
    float output = 0.0f;     // dB, clamped to -24..12
};

// One note event of the current block.
struct MidiEvent
{
    int32_t offset = 0; // sample index in the block, clamped to 0..n-1 by the engine
    int32_t note = 0;   // MIDI note number
    bool on = false;    // note-on when true, note-off otherwise
};

// Bit i is set when the pitch class i semitones above the key is in the scale.
inline constexpr uint16_t scaleMasks[8] = { 4095, 2741, 1453, 2477, 661, 1193, 1257, 1709 };

// Display name of scale i, clamped to 0..7.
const char* scaleName (int i);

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

    // Processes n samples in place; right may be null (mono: only left is written).
    // Output sample i belongs to the input latency samples earlier. Input samples that are not
    // finite count as silence; the others are limited to -16 ... 16. Real-time safe.
    void process (float* left, float* right, int n, const Params& params,
                  const MidiEvent* events, int eventCount);

    // In-place complex radix-2 FFT of n values (power of two, 2..fftSize), unscaled both ways.
    void fft (float* re, float* im, int n, bool inverse);

    // Display members, read by the calling thread after process() returns.
    int32_t latency = 2048;     // samples of delay of the output against the input
    bool pitchValid = false;    // the most recent synthesised grain was voiced
    float detectedNote = 0.0f;  // smoothed detected pitch of that grain
    float targetNote = 0.0f;    // pitch the grain was moved to

private:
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
};

} // namespace pax

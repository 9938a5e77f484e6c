#pragma once
// The records the engine is driven with: the settings of one process() call, one MIDI note
// event, and the scale table with its names. Shared by the engine's stages and everything that
// builds settings for the engine; nothing here has state.

#include <cstdint>

namespace pax
{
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
    float pitch = 0.0f;          // semitones
    float fine = 0.0f;           // cents
    float formant = 0.0f;        // semitones, clamped to -12..12
    bool link = false;           // formants follow the pitch ratio
    int32_t key = 0;             // tonic pitch class, 0 = C
    int32_t scale = 0;           // index into scaleMasks, clamped to 0..7
    int32_t robotNote = 48;      // MIDI note sung in ROBOT mode
    float retune = 0.0f;         // 0..1, QUANTIZE time constant = retune * 0.2 s
    float glide = 0.1f;          // 0..1, ROBOT/MIDI slide time constant = glide * 0.3 s
    float mix = 1.0f;            // 0..1
    float drive = 0.0f;          // 0..1
    float tone = 0.0f;           // -1 dark .. +1 thin
    bool dbl = false;            // stereo double
    float width = 1.0f;          // 0..1, double only
    float output = 0.0f;         // dB, clamped to -24..12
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

// QUANTIZE keeps the voice on the semitone it holds while the voice stays nearer than this
// (in semitones) to it; only then does it move on to the nearest note of the scale.
inline constexpr float kQuantizeHold = 0.62f;

// Display name of scale i, clamped to 0..7.
const char* scaleName (int i);

} // namespace pax

/*
 * Cleans parameters, reports each voiced grain's period as a note, and mixes ring buffers into the
 * output block. The pitch class answers with a ratio of 1, so a grain's pitch is reported but not
 * moved. The output class reads behind the input by the latency and clears each wet slot it has
 * read.
 */
#pragma once
// Temporary stand-ins for the target pitch and output stage until they land: the target
// keeps every grain at its own pitch and the output stage mixes the delayed dry signal
// with the synthesised one. Same interface as the real stages.

#include "pax/Engine.h"

#include <cmath>
#include <cstdint>

namespace pax::detail
{
// Works on a copy and replaces only NaN and infinite floats; finite values pass whatever their
// size, and unlisted fields are copied unchanged.
inline Params sanitised (const Params& p)
{
    Params s = p;
    const Params d;
    for (auto [field, fallback] : { std::pair<float*, float> { &s.pitch, d.pitch }, { &s.fine, d.fine },
                                     { &s.formant, d.formant }, { &s.retune, d.retune }, { &s.glide, d.glide },
                                     { &s.mix, d.mix }, { &s.drive, d.drive }, { &s.tone, d.tone },
                                     { &s.width, d.width }, { &s.output, d.output } })
        if (! std::isfinite (*field))
            *field = fallback;
    return s;
}

struct NoteChange
{
    int64_t position = 0;
    int32_t note = -1;
};

class TargetPitch
{
public:
    void prepare (double rate)
    {
        sampleRate = rate;
        prevGrainVoiced = pitchValid = false;
        detectedNote = targetNote = 0.0f;
    }
    void handleEvents (const MidiEvent*, int, int, int64_t) {}
    float voicedGrain (float T, double, const Params&)
    {
        // T is the period in samples and must be positive. At 48000 Hz a period of 218.18 is 220
        // Hz, an octave below 440, so the note is 57.
        detectedNote = 12.0f * std::log2 ((float) (sampleRate / (float) T) / 440.0f) + 69.0f;
        targetNote = detectedNote;
        pitchValid = true;
        return 1.0f;
    }
    // The note fields keep their last values, so pitchValid has to be checked before they are
    // read.
    void unvoicedGrain() { pitchValid = false; }
    void trim (double) {}
    int noteAt (double) const { return -1; }

    bool prevGrainVoiced = false;
    bool pitchValid = false;
    float detectedNote = 0.0f;
    float targetNote = 0.0f;

private:
    double sampleRate = 48000.0;
};

class OutputStage
{
public:
    void prepare (double) {}
    void process (float* outputRing, const float* dryLeftRing, const float* dryRightRing, int64_t ringMask,
                  int64_t p0, int32_t latency, float* left, float* right, int n, const Params& p)
    {
        const float mix = p.mix < 0.0f ? 0.0f : (p.mix > 1.0f ? 1.0f : p.mix);
        for (int i = 0; i < n; ++i)
        {
            // With p0 = 0 and a latency of 2048, r stays negative for 2048 samples and they come
            // out silent.
            const int64_t r = p0 - latency + i;
            // The mask wraps correctly only if the ring's size is a power of two and ringMask is
            // one less.
            const auto at = (size_t) (r & ringMask);
            const float wet = r >= 0 ? outputRing[at] : 0.0f;
            const float dL = r >= 0 ? dryLeftRing[at] : 0.0f;
            const float dR = r >= 0 ? dryRightRing[at] : 0.0f;
            // Cleared after reading, so nothing of this lap is left when the ring comes round.
            outputRing[at] = 0.0f;
            left[i] = dL * (1.0f - mix) + wet * mix;
            if (right != nullptr)
                right[i] = dR * (1.0f - mix) + wet * mix;
        }
    }
};
} // namespace pax::detail

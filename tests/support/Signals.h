#pragma once
// Test signals generated in code: sine, white noise, impulse, silence and a synthetic
// "voice" (band-limited pulse train with an exactly known pitch contour, filtered by a
// few formant resonances). Plain C++, no JUCE; deterministic for a given seed.

#include <cstdint>
#include <vector>

namespace paxtest
{
std::vector<float> sine (double hz, double sampleRate, int numSamples, float amplitude = 0.5f, double phase = 0.0);
std::vector<float> whiteNoise (int numSamples, float amplitude = 0.3f, uint32_t seed = 1);
std::vector<float> impulse (int numSamples, int at, float amplitude = 1.0f);
std::vector<float> silence (int numSamples);

// One stretch of a voice's pitch contour. The pitch glides exponentially (in cents) from
// startHz to endHz over the segment, with an optional sinusoidal vibrato on top. A gap
// (startHz <= 0) is a breath: no voicing, optionally a little breath noise.
struct VoiceSegment
{
    double seconds = 0.5;
    double startHz = 200.0;
    double endHz = 200.0;
    double vibratoHz = 0.0;
    double vibratoCents = 0.0; // peak deviation

    static VoiceSegment steady (double hz, double seconds) { return { seconds, hz, hz, 0.0, 0.0 }; }
    static VoiceSegment slide (double fromHz, double toHz, double seconds)
    {
        return { seconds, fromHz, toHz, 0.0, 0.0 };
    }
    static VoiceSegment vibrato (double hz, double seconds, double rateHz, double cents)
    {
        return { seconds, hz, hz, rateHz, cents };
    }
    static VoiceSegment gap (double seconds) { return { seconds, 0.0, 0.0, 0.0, 0.0 }; }
};

struct Formant
{
    double hz;
    double bandwidthHz;
};

struct VoiceOptions
{
    std::vector<Formant> formants{ { 700.0, 110.0 }, { 1220.0, 120.0 }, { 2600.0, 160.0 }, { 3300.0, 250.0 } };
    float peak = 0.5f;        // the whole signal is scaled to this peak
    float breathNoise = 0.0f; // noise level during gaps, relative to the peak
    uint32_t seed = 7;
};

struct Voice
{
    std::vector<float> samples;
    std::vector<double> pitchHz; // true fundamental at each sample, 0 in gaps

    // Pitch at a position in samples (0 outside the signal or in a gap).
    double pitchAt (double position) const;
    // True when the whole span [from, to] is voiced and the contour within it is known.
    bool voicedThroughout (double from, double to) const;
};

Voice makeVoice (const std::vector<VoiceSegment>& contour, double sampleRate, const VoiceOptions& options = {});

// White noise through the voice's lip radiation and formant resonances (as makeVoice shapes its
// pulses): breath or aspiration, scaled to the given RMS level.
std::vector<float> formantNoise (int numSamples, double sampleRate, const std::vector<Formant>& formants,
                                 float rmsLevel, uint32_t seed = 5);

// Cents between two frequencies (positive when a is above b).
double cents (double a, double b);
double rms (const float* x, int numSamples);
} // namespace paxtest

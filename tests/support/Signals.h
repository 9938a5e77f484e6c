#pragma once
// Test signals generated in code: sine, white noise, impulse, silence and synthetic voices
// (band-limited pulse trains or harmonic sums with an exactly known pitch contour, filtered by a
// few formant resonances). Every voice the tests, the benchmarks and the demo voice tool use is
// made here (the race's two sung phrases in SungVoices.h). Plain C++, no JUCE; deterministic for
// a given seed.

#include <cstdint>
#include <functional>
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
    // A creaky onset: for this long from the start of each voiced stretch, every other glottal
    // pulse has half the amplitude (the waveform then repeats only every two periods).
    double creakSeconds = 0.0;
    // Each glottal pulse moved from its place by up to this many samples (uniform, from seed).
    double jitterSamples = 0.0;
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

// A sawtooth (rising ramp, peak 1 before the gain) of seconds at hz, through the two-pole
// low-pass of lowpassHz (Q 0.707), normalised to peakDb, with linear fades in and out.
std::vector<float> sawtooth (double hz, double sampleRate, double seconds, double lowpassHz, double peakDb,
                             double fadeInSeconds, double fadeOutSeconds);

// A pulse train (one unit impulse per period) at hzAt (t seconds), through two resonances (700 Hz
// and 1200 Hz), times 0.3: a sung vowel, roughly. Where breathAt (t) holds there is no voicing,
// only a faint breath noise. For the benchmarks, where only its kind matters.
std::vector<float> pulseVoice (double sampleRate, double seconds, const std::function<double (double)>& hzAt,
                               const std::function<bool (double)>& breathAt);

// A 150 Hz pulse train of numSamples through two band-pass resonances (700 Hz Q 5, 1200 Hz Q 6),
// normalised to a peak of 0.5.
std::vector<float> bandPassVowel (int numSamples, double sampleRate);

// A sung vowel's formants: frequency, bandwidth and gain of four resonances summed in parallel.
struct SungVowel
{
    double hz[4], bandwidthHz[4], gain[4];
};
// /a/, /e/, /i/ and /o/ as an adult male sings them.
extern const SungVowel kSungVowels[4];

// A two-pole resonance at hz with a bandwidth, its gain scaled by (1 - pole radius): the parts of
// a parallel formant bank.
struct Resonance
{
    double a1 = 0.0, a2 = 0.0, g = 0.0, y1 = 0.0, y2 = 0.0;
    void set (double hz, double bandwidthHz, double sampleRate, double gain);
    double process (double x)
    {
        const double y = g * x + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Harmonic k of a dark glottal source given its sine: -12 dB per octave, -18 dB from the fourth.
inline double tiltedHarmonic (double sine, int k) { return sine / (double) (k * k) * (k < 4 ? 1.0 : 4.0 / k); }

// A steady /a/ at hz: every harmonic below 0.45 of the rate with the dark tilt, through the /a/
// bank, normalised to a peak of 0.5.
std::vector<float> darkVowel (double hz, double seconds, double sampleRate);

// A high voice's phrase, times scale in pitch: C4 for 1.1 s, a 0.3 s slide up a fifth, then the
// G4 held with a 5.8 Hz vibrato of 0.4 semitones, on which the vowel moves from /a/ to /i/ (its
// first formant below the pitch) over 90 ms; 2.7 s in all. Additive: every harmonic below 0.45
// of the rate with a glottal tilt, weighted by a cascade of four resonances that glide with the
// vowel, so the pitch contour and the formants are exact at every sample. Peak 0.5.
Voice femaleSlidePhrase (double sampleRate, double scale);

// Twelve harmonics (amplitude 1/h) of 180 Hz with a 5 Hz vibrato of 0.4 semitones, for one second.
std::vector<float> vibratoHarmonics (double sampleRate);

// The demo voice's song: three phrases of legato notes (60 ms slides, vibrato setting in after
// 200 ms) on moving vowels, breath between the phrases, normalised to a peak of 0.5.
struct DemoSong
{
    struct Point
    {
        int sample;
        double hz; // 0 in a breath
    };
    struct Note
    {
        double start, end; // seconds; a legato note starts half-way through the slide into it
        int midi;
    };
    std::vector<float> samples;
    std::vector<Point> contour; // one point every 10 ms
    std::vector<Note> notes;
};
DemoSong demoSong (double sampleRate);

// Scales x so that its largest magnitude is `peak` (a silent x stays silent).
void normalisePeak (std::vector<float>& x, float peak);

// Cents between two frequencies (positive when a is above b).
double cents (double a, double b);
double rms (const float* x, int numSamples);
} // namespace paxtest

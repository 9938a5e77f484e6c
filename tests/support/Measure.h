#pragma once
// Measurements of output audio, independent of the engine's own analysis: pitch from
// interpolated harmonic peaks of a zero-padded spectrum, level, delay by cross-correlation,
// and the spectral envelope as a cepstrally smoothed log spectrum. Plain C++, no JUCE.

#include <complex>
#include <cstdint>
#include <vector>

namespace paxtest
{
// Fundamental of one frame in Hz, searched between minHz and maxHz; 0 when the frame has no
// clear periodicity.
double measurePitch (const float* x, int numSamples, double sampleRate, double minHz = 60.0, double maxHz = 1000.0);

// measurePitch over frames of frameLength samples every hop samples, from start to end.
std::vector<double> measurePitchTrack (const std::vector<float>& x, double sampleRate, int64_t start, int64_t end,
                                       int frameLength, int hop, double minHz = 60.0, double maxHz = 1000.0);

double median (std::vector<double> values);

// The spectrum of x[start, end) (Hann window, zero-padded four times), read as levels in dB
// where a full-scale sine is 0 dB.
class LevelSpectrum
{
public:
    LevelSpectrum (const std::vector<float>& x, double sampleRate, int64_t start, int64_t end);
    // The strongest peak within halfWidthHz of hz.
    double peakDb (double hz, double halfWidthHz) const;
    // The strongest peak between loHz and hiHz, and where it lies.
    double strongestDb (double loHz, double hiHz, double* atHz = nullptr) const;

private:
    std::vector<double> magnitude; // bins 0 ... size/2
    double binHz = 1.0, scale = 1.0;
};

// In-place radix-2 FFT of a power-of-two length, unscaled both ways.
void fft (std::vector<std::complex<double>>& a, bool inverse);

// Frames (1024 samples, hop 256, from 0.3 s) of x whose pitch reads within 100 cents of half
// (octaves = -1) or twice (+1) factor times the true pitch of a voice (pitchHz, one entry per
// sample, as paxtest::Voice holds it); with print, each such frame is listed.
int octaveOffFrames (const std::vector<float>& x, const std::vector<double>& pitchHz, double sampleRate, double factor,
                     int octaves, bool print);

// Harmonic-to-noise ratio in dB by the autocorrelation method of Boersma (1993): Hann frames
// of 4.5 periods of the expected fundamental, a quarter frame apart, between start and end; in
// each, the autocorrelation (mean removed) divided by the window's own, normalised at lag 0, and
// its peak r within 10 % of the expected period; HNR = 10 log10 (r / (1 - r)) for the median r.
double harmonicToNoiseDb (const std::vector<float>& x, double expectedHz, double sampleRate, int64_t start,
                          int64_t end);

// Lag (0..maxLag) at which signal best matches reference, by normalised cross-correlation.
int measureDelay (const std::vector<float>& reference, const std::vector<float>& signal, int maxLag);

// Spectral envelope in natural-log magnitude on a log-frequency grid (1/16 semitone from
// 40 Hz), read at the harmonic peaks of Hann-windowed frames of fftSize samples (half
// overlap) between start and end, joined linearly in log frequency and averaged over frames.
// Unlike a smoothing in linear frequency it moves by exactly s semitones when the envelope does.
struct Envelope
{
    static constexpr double lowestHz = 40.0;
    static constexpr double step = 1.0 / 16.0; // semitones per entry
    std::vector<double> logMagnitude;

    double at (double hz) const; // interpolated; NaN outside the measured range
};

Envelope measureEnvelope (const std::vector<float>& x, double sampleRate, int64_t start, int64_t end,
                          int fftSize = 4096);

// How many semitones `shifted` lies above `reference` in log frequency, found as the peak of
// the correlation of the two envelopes' slopes over the part of loHz..hiHz where the
// reference is within dynamicRangeDb of its peak.
double envelopeShiftSemitones (const Envelope& reference, const Envelope& shifted, double loHz = 500.0,
                               double hiHz = 4500.0, double maxShift = 18.0, double dynamicRangeDb = 35.0);
} // namespace paxtest

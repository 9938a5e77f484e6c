/*
 * Synthesises test signals with known properties: plain waveforms, noise, vowels made by sending
 * pulses or harmonics through formant resonances, and whole sung phrases. The builders that return
 * a pitch contour or a note list fix the pitch first and derive the sound from it, so the returned
 * truth describes what went in. Random parts start from a given or fixed seed in each call, so a
 * signal can be repeated. The end of the code holds small helpers for peak level, cents and RMS.
 */
#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

namespace paxtest
{
namespace
{
    constexpr double pi = 3.141592653589793;
    constexpr double twoPi = 6.283185307179586;

    // The state must not be zero: the shifts and XORs would keep it there and the output would be
    // a constant -1.
    struct Xorshift
    {
        uint32_t state;
        float next() // uniform in [-1, 1)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) ((double) state / 2147483648.0 - 1.0);
        }
    };

    // A band-limited unit pulse centred at a fractional position: Blackman-windowed sinc with
    // its corner just below Nyquist, so the pulse train does not alias at any rate.
    void addPulse (std::vector<double>& out, double at, double amplitude)
    {
        constexpr int halfLength = 16;
        constexpr double corner = 0.45; // of the sample rate
        // The pulse covers 32 samples around its centre: for a position of 100.25 they are 85 to
        // 116.
        const auto first = (int64_t) std::floor (at) - halfLength + 1;
        for (int64_t n = first; n < first + 2 * halfLength; ++n)
        {
            // A pulse near either end is clipped to the buffer, so callers need not keep away from
            // the edges.
            if (n < 0 || n >= (int64_t) out.size())
                continue;
            const double x = (double) n - at;
            // The limit at the centre is 1; computing it there would divide zero by zero.
            const double sinc = std::abs (x) < 1e-9 ? 1.0 : std::sin (twoPi * corner * x) / (twoPi * corner * x);
            const double u = (x + halfLength) / (2.0 * halfLength);
            const double window =
                u <= 0.0 || u >= 1.0 ? 0.0 : 0.42 - 0.5 * std::cos (twoPi * u) + 0.08 * std::cos (2.0 * twoPi * u);
            // The factor 2 * corner makes the samples of the pulse add up to about the amplitude,
            // wherever it falls between two samples.
            out[(size_t) n] += amplitude * 2.0 * corner * sinc * window;
        }
    }

    // Klatt's two-pole resonator, unity gain at DC.
    struct Resonator
    {
        double a = 1.0, b = 0.0, c = 0.0, y1 = 0.0, y2 = 0.0;
        Resonator (double hz, double bandwidth, double rate)
        {
            const double t = 1.0 / rate;
            c = -std::exp (-twoPi * bandwidth * t);
            b = 2.0 * std::exp (-0.5 * twoPi * bandwidth * t) * std::cos (twoPi * hz * t);
            // For a constant input the output settles where y = a * x + (b + c) * y, so this
            // choice of a gives a gain of 1.
            a = 1.0 - b - c;
        }
        double process (double x)
        {
            const double y = a * x + b * y1 + c * y2;
            y2 = y1;
            y1 = y;
            return y;
        }
    };
} // namespace

// The angle comes from the sample index rather than a running sum, so rounding does not build up
// over a long signal. The phase is in radians.
std::vector<float> sine (double hz, double sampleRate, int numSamples, float amplitude, double phase)
{
    // A negative length gives an empty signal, here and in the other generators that take a sample
    // count.
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = amplitude * (float) std::sin (twoPi * hz * (double) n / sampleRate + phase);
    return out;
}

std::vector<float> whiteNoise (int numSamples, float amplitude, uint32_t seed)
{
    // Seed 0 is replaced by 1, because a zero state would never change; both seeds therefore give
    // the same noise.
    Xorshift random{ seed == 0 ? 1u : seed };
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    for (auto& x : out)
        x = amplitude * random.next();
    return out;
}

std::vector<float> impulse (int numSamples, int at, float amplitude)
{
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    // A position outside the buffer leaves the signal silent.
    if (at >= 0 && at < numSamples)
        out[(size_t) at] = amplitude;
    return out;
}

std::vector<float> silence (int numSamples) { return std::vector<float> ((size_t) std::max (numSamples, 0)); }

// Works in three passes: the contour is expanded to one pitch per sample, pulses are placed where
// its integral completes a cycle, and the pulse train is filtered and scaled to the requested
// peak.
Voice makeVoice (const std::vector<VoiceSegment>& contour, double sampleRate, const VoiceOptions& options)
{
    Voice voice;
    for (const auto& segment : contour)
    {
        const auto count = (int64_t) std::llround (segment.seconds * sampleRate);
        for (int64_t n = 0; n < count; ++n)
        {
            // A segment with either end at zero or below is unvoiced for its whole length, marked
            // by pitch 0. This also keeps the logarithm below from a zero or negative ratio.
            if (segment.startHz <= 0.0 || segment.endHz <= 0.0)
            {
                voice.pitchHz.push_back (0.0);
                continue;
            }
            const double t = (double) n / sampleRate;
            const double u = (double) n / (double) count;
            // The glide is linear in octaves, not in hertz: from 100 to 400 Hz the halfway point
            // is 200 Hz.
            const double glide = std::log2 (segment.endHz / segment.startHz) * u;
            // Time counts from the start of the segment, so the vibrato begins at zero deviation
            // in each one.
            const double wobble = segment.vibratoCents / 1200.0 * std::sin (twoPi * segment.vibratoHz * t);
            voice.pitchHz.push_back (segment.startHz * std::exp2 (glide + wobble));
        }
    }

    // Glottal pulses where the integrated pitch crosses a whole cycle, at the exact
    // fractional crossing, so the contour in pitchHz is the signal's true fundamental.
    std::vector<double> source (voice.pitchHz.size() + 32, 0.0);
    // Measured in cycles, from 0 up to 1. An unvoiced gap leaves it as it is, and the next voiced
    // stretch goes on from there.
    double phase = 0.0;
    const auto creak = (size_t) std::llround (options.creakSeconds * sampleRate);
    size_t stretchStart = 0;
    int pulses = 0;
    // Jitter has a generator of its own, so its draws do not shift the sequence of the breath
    // noise.
    Xorshift moved{ options.seed * 2654435761u + 1u };
    for (size_t n = 0; n < voice.pitchHz.size(); ++n)
    {
        const double step = voice.pitchHz[n] / sampleRate;
        if (step <= 0.0)
        {
            // Moves along with the gap, so that creak is counted from the first voiced sample
            // after it.
            stretchStart = n + 1;
            pulses = 0;
            continue;
        }
        // With phase 0.9 and step 0.25 the cycle completes 0.1 / 0.25 = 0.4 samples after n, and
        // the phase goes on from 0.15. One pulse at most is placed per sample, so the pitch must
        // stay below the sample rate.
        if (phase + step >= 1.0)
        {
            // Within the creak the second, fourth and further even pulses have half the strength,
            // which makes the period seem doubled; the first pulse is full.
            const bool weak = n < stretchStart + creak && pulses % 2 == 1;
            const double jitter = options.jitterSamples * (double) moved.next();
            addPulse (source, (double) n + (1.0 - phase) / step + jitter, weak ? 0.5 : 1.0);
            ++pulses;
        }
        phase = std::fmod (phase + step, 1.0);
    }

    // Glottal roll-off (two poles at 100 Hz), lip radiation (a first difference), then
    // the vocal tract as a cascade of formant resonances.
    const double pole = 1.0 - std::exp (-twoPi * 100.0 / sampleRate);
    double tilt1 = 0.0, tilt2 = 0.0, previous = 0.0;
    std::vector<Resonator> tract;
    // Formants at or above 0.45 of the sample rate are left out: at 8000 Hz that is from 3600 Hz
    // up.
    for (const auto& f : options.formants)
        if (f.hz > 0.0 && f.hz < 0.45 * sampleRate)
            tract.emplace_back (f.hz, f.bandwidthHz, sampleRate);

    std::vector<double> shaped (voice.pitchHz.size());
    double peak = 0.0;
    for (size_t n = 0; n < shaped.size(); ++n)
    {
        tilt1 += (source[n] - tilt1) * pole;
        tilt2 += (tilt1 - tilt2) * pole;
        double x = tilt2 - previous;
        previous = tilt2;
        for (auto& r : tract)
            x = r.process (x);
        shaped[n] = x;
        peak = std::max (peak, std::abs (x));
    }

    Xorshift random{ options.seed == 0 ? 1u : options.seed };
    // The peak is taken before breath noise is added, so the noise does not change the level of
    // the voiced part. A contour without pulses has peak 0 and stays at zero instead of dividing
    // by it.
    const double scale = peak > 0.0 ? options.peak / peak : 0.0;
    voice.samples.resize (shaped.size());
    for (size_t n = 0; n < shaped.size(); ++n)
    {
        double x = shaped[n] * scale;
        // The noise is relative to the voice's peak: breathNoise 0.1 with peak 0.5 gives about
        // 0.05 either way.
        if (voice.pitchHz[n] <= 0.0 && options.breathNoise > 0.0f)
            x += options.breathNoise * options.peak * random.next();
        voice.samples[n] = (float) x;
    }
    return voice;
}

// White noise goes through a first difference, which lifts the high end, then through the formants
// in series. The result is scaled to an RMS level, so its peak is not bounded by rmsLevel.
std::vector<float> formantNoise (int numSamples, double sampleRate, const std::vector<Formant>& formants,
                                 float rmsLevel, uint32_t seed)
{
    std::vector<Resonator> tract;
    for (const auto& f : formants)
        if (f.hz > 0.0 && f.hz < 0.45 * sampleRate)
            tract.emplace_back (f.hz, f.bandwidthHz, sampleRate);
    Xorshift random{ seed == 0 ? 1u : seed };
    std::vector<double> shaped ((size_t) std::max (numSamples, 0));
    double previous = 0.0, power = 0.0;
    for (auto& y : shaped)
    {
        const double v = random.next();
        double x = v - previous;
        previous = v;
        for (auto& r : tract)
            x = r.process (x);
        y = x;
        power += x * x;
    }
    const double scale = power > 0.0 ? rmsLevel / std::sqrt (power / (double) shaped.size()) : 0.0;
    std::vector<float> out (shaped.size());
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = (float) (shaped[n] * scale);
    return out;
}

double Voice::pitchAt (double position) const
{
    // The negated test also turns away NaN. The size becomes a double before 1 is taken off, so an
    // empty contour gives -1 as the limit and returns 0.
    if (!(position >= 0.0) || position > (double) pitchHz.size() - 1.0)
        return 0.0;
    const auto i = (size_t) position;
    // Exactly on the last sample there is no right-hand neighbour to interpolate with.
    if (i + 1 >= pitchHz.size())
        return pitchHz[i];
    const double a = pitchHz[i], b = pitchHz[i + 1];
    // Next to an unvoiced sample the answer is 0; interpolating towards 0 would invent a pitch
    // that was not sung.
    if (a <= 0.0 || b <= 0.0)
        return 0.0;
    return a + (b - a) * (position - (double) i);
}

bool Voice::voicedThroughout (double from, double to) const
{
    if (!(from >= 0.0) || !(to < (double) pitchHz.size()) || to < from)
        return false;
    // The range is widened to whole samples: from 10.2 to 12.5 checks 10 to 13. The size test is
    // needed because rounding up can reach one past the end.
    for (auto i = (size_t) std::floor (from); i <= (size_t) std::ceil (to) && i < pitchHz.size(); ++i)
        if (pitchHz[i] <= 0.0)
            return false;
    return true;
}

// Builds a plain ramp, low-passes it, sets its peak and applies the fades last. The peak is
// measured before fading, so a fade over the loudest spot leaves the result below peakDb.
std::vector<float> sawtooth (double hz, double sampleRate, double seconds, double lowpassHz, double peakDb,
                             double fadeInSeconds, double fadeOutSeconds)
{
    const auto count = (size_t) std::llround (seconds * sampleRate);
    std::vector<double> x (count);
    double phase = 0.0;
    for (auto& v : x)
    {
        v = 2.0 * phase - 1.0;
        phase = std::fmod (phase + hz / sampleRate, 1.0);
    }
    // Biquad low-pass, Butterworth Q.
    const double w = twoPi * lowpassHz / sampleRate, alpha = std::sin (w) / 1.41421356, a0 = 1.0 + alpha;
    const double b0 = 0.5 * (1.0 - std::cos (w)) / a0, b1 = 2.0 * b0, a1 = -2.0 * std::cos (w) / a0,
                 a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0, peak = 0.0;
    for (auto& v : x)
    {
        const double y = b0 * v + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        // The older values must move before the newer ones are overwritten, and v must still hold
        // the input here.
        x2 = x1, x1 = v, y2 = y1, y1 = y;
        v = y;
        peak = std::max (peak, std::abs (y));
    }
    const double gain = peak > 0.0 ? std::pow (10.0, peakDb / 20.0) / peak : 0.0;
    std::vector<float> out (count);
    for (size_t n = 0; n < count; ++n)
    {
        const double t = (double) n / sampleRate;
        // The smallest of the three limits wins, so fades that overlap do not multiply.
        const double fade = std::min ({ 1.0, fadeInSeconds > 0.0 ? t / fadeInSeconds : 1.0,
                                        fadeOutSeconds > 0.0 ? (seconds - t) / fadeOutSeconds : 1.0 });
        out[n] = (float) (x[n] * gain * std::max (fade, 0.0));
    }
    return out;
}

// The phase keeps advancing through a breath, where a due pulse is dropped rather than delayed.
// The output has a fixed gain and is not normalised, so its level depends on the pitch and the
// rate.
std::vector<float> pulseVoice (double sampleRate, double seconds, const std::function<double (double)>& hzAt,
                               const std::function<bool (double)>& breathAt)
{
    const auto n = (size_t) (sampleRate * seconds);
    std::vector<float> out (n);
    Resonator first (700.0, 120.0, sampleRate), second (1200.0, 140.0, sampleRate);
    double phase = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = (double) i / sampleRate;
        const bool breath = breathAt (t);
        phase += hzAt (t) / sampleRate;
        double x = 0.0;
        if (phase >= 1.0)
        {
            // Taking off 1 instead of resetting to 0 keeps the remainder, so pulses on whole
            // samples still average the right rate.
            phase -= 1.0;
            x = breath ? 0.0 : 1.0;
        }
        // Fractional parts of a fixed multiple of the index serve as noise between -0.01 and 0.01,
        // the same in each run without a seed.
        if (breath)
            x = 0.02 * (std::fmod ((double) i * 0.6180339887, 1.0) - 0.5);
        out[i] = (float) (0.3 * second.process (first.process (x)));
    }
    return out;
}

std::vector<float> bandPassVowel (int numSamples, double sampleRate)
{
    std::vector<float> out ((size_t) std::max (numSamples, 0), 0.0f);
    // The period is cut to whole samples: 320 at 48000 Hz, but 106 at 16000 Hz, which sounds at
    // about 150.9 Hz instead of 150.
    const int period = (int) (sampleRate / 150.0);
    for (int i = 0; i < numSamples; i += period)
        out[(size_t) i] = 1.0f;

    // The two bands run in series and in place: the second filters what the first left in out.
    for (const auto& [freq, q] : { std::pair{ 700.0, 5.0 }, std::pair{ 1200.0, 6.0 } })
    {
        // Band-pass biquad, constant peak gain.
        const double w = 2.0 * pi * freq / sampleRate;
        const double alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos (w) / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : out)
        {
            const double y = b0 * v + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = y;
            v = (float) y;
        }
    }

    normalisePeak (out, 0.5f);
    return out;
}

// Callers pick rows by position: darkVowel takes the first and the song's notes index all four, so
// a new order changes those signals. The columns are the frequencies, bandwidths and gains of four
// resonances that are added together.
const SungVowel kSungVowels[4] = {
    { { 730, 1090, 2440, 3400 }, { 80, 90, 120, 150 }, { 1.0, 0.5, 0.25, 0.12 } }, // a
    { { 530, 1840, 2480, 3500 }, { 70, 100, 120, 150 }, { 1.0, 0.4, 0.3, 0.12 } }, // e
    { { 300, 2200, 3000, 3700 }, { 60, 100, 140, 160 }, { 1.0, 0.25, 0.2, 0.1 } }, // i
    { { 570, 840, 2410, 3300 }, { 70, 80, 120, 150 }, { 1.0, 0.6, 0.15, 0.08 } },  // o
};

// Changes the coefficients alone and leaves the filter's memory, so a resonance can be retuned
// while it sounds. The factor 1 - r offsets much of the extra height a narrow bandwidth would
// give.
void Resonance::set (double hz, double bandwidthHz, double sampleRate, double gain)
{
    const double r = std::exp (-pi * bandwidthHz / sampleRate);
    a1 = 2.0 * r * std::cos (twoPi * hz / sampleRate);
    a2 = -r * r;
    g = gain * (1.0 - r);
}

std::vector<float> darkVowel (double hz, double seconds, double sampleRate)
{
    const auto& vowel = kSungVowels[0];
    Resonance bank[4];
    for (int r = 0; r < 4; ++r)
        bank[r].set (vowel.hz[r], vowel.bandwidthHz[r], sampleRate, vowel.gain[r]);
    // Harmonics stop at 0.45 of the sample rate so that none alias: 108 of them for 200 Hz at
    // 48000 Hz.
    const int n = (int) (seconds * sampleRate), harmonics = (int) (0.45 * sampleRate / hz);
    std::vector<float> out ((size_t) std::max (n, 0));
    double peak = 0.0;
    for (int s = 0; s < n; ++s)
    {
        double x = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            x += tiltedHarmonic (std::sin (k * 2.0 * pi * hz * s / sampleRate), k);
        double y = 0.0;
        // The resonances run side by side on the same input, unlike the series in makeVoice, so
        // the gain of each sets its formant's level directly.
        for (auto& r : bank)
            y += r.process (x);
        out[(size_t) s] = (float) y;
        peak = std::max (peak, std::abs (y));
    }
    for (auto& v : out)
        v = (float) (v * 0.5 / peak);
    return out;
}

std::vector<float> vibratoHarmonics (double sampleRate)
{
    std::vector<float> x ((size_t) sampleRate);
    double phase = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = (double) n / sampleRate;
        // The vibrato swings 0.4 semitones either way, from about 175.9 to 184.2 Hz, five times a
        // second. Summing the phase keeps the twelve harmonics locked to the moving fundamental.
        phase += twoPi * 180.0 * std::exp2 (0.4 / 12.0 * std::sin (twoPi * 5.0 * t)) / sampleRate;
        double s = 0.0;
        for (int h = 1; h <= 12; ++h)
            s += std::sin (h * phase) / h;
        x[n] = (float) (0.2 * s);
    }
    return x;
}

// A phrase made by adding harmonics: note 60 until 1.1 s, a straight slide in semitones to 67 by
// 1.4 s, then a hold with vibrato that grows over 0.3 s. The vowel changes in the first 90 ms of
// the hold. scale multiplies the pitch and leaves the formants where they are.
Voice femaleSlidePhrase (double rate, double scale)
{
    const double fa[4] = { 850, 1220, 2810, 3800 }, fi[4] = { 310, 2790, 3310, 4200 };
    const double bw[4] = { 92, 115, 138, 201 };
    const int n = (int) (2.7 * rate);
    Voice p;
    p.samples.assign ((size_t) n, 0.0f);
    p.pitchHz.assign ((size_t) n, 0.0);
    std::vector<double> amp;
    double phase = 0.0, peak = 0.0;
    for (int s = 0; s < n; ++s)
    {
        const double t = s / rate;
        double note = t < 1.1 ? 60.0 : t < 1.4 ? 60.0 + 7.0 * (t - 1.1) / 0.3 : 67.0;
        if (t >= 1.4)
            note += 0.4 * std::min (1.0, (t - 1.4) / 0.3) * std::sin (2.0 * pi * 5.8 * (t - 1.4));
        const double f0 = scale * 440.0 * std::exp2 ((note - 69.0) / 12.0);
        p.pitchHz[(size_t) s] = f0;
        phase = std::fmod (phase + 2.0 * pi * f0 / rate, 2.0 * pi);
        const int harmonics = (int) (0.45 * rate / f0);
        // Amplitudes are costly, so they are refreshed every 16 samples. A changed harmonic count
        // forces a refresh at once, because the sum below reads that many entries.
        if (s % 16 == 0 || (int) amp.size() != harmonics)
        {
            const double m = std::clamp ((t - 1.4) / 0.09, 0.0, 1.0);
            amp.assign ((size_t) harmonics, 0.0);
            for (int k = 1; k <= harmonics; ++k)
            {
                const double f = k * f0;
                double a = 1.0 / k / std::sqrt (1.0 + (f / 4000.0) * (f / 4000.0));
                for (int r = 0; r < 4; ++r)
                {
                    // Formants move by equal ratios: halfway from 850 to 310 Hz lies about 513 Hz.
                    const double F = fa[r] * std::pow (fi[r] / fa[r], m), x = f / F, y = 1.0 - x * x,
                                 z = f * bw[r] / (F * F);
                    a /= std::sqrt (y * y + z * z);
                }
                // Harmonics fade out between 0.40 and 0.45 of the sample rate, so one that appears
                // or vanishes as the pitch moves does so near zero and does not click.
                amp[(size_t) k - 1] = a * std::clamp ((0.45 * rate - f) / (0.05 * rate), 0.0, 1.0);
            }
        }
        double v = 0.0;
        for (int k = 1; k <= harmonics; ++k)
            v += amp[(size_t) k - 1] * std::sin (k * phase);
        p.samples[(size_t) s] = (float) v;
        peak = std::max (peak, std::abs (v));
    }
    for (auto& v : p.samples)
        v = (float) (v * 0.5 / peak);
    return p;
}

namespace
{
    struct SongNote
    {
        double midi;    // note sung
        double seconds; // length, including the slide into it
        int vowel;      // index into kSungVowels
        bool breathAfter;
    };

    // Twelve notes in three phrases. With two breaths of 0.25 s and 0.3 s of silence around them
    // the song lasts 8.1 s.
    constexpr SongNote kSong[] = {
        { 57, 0.45, 0, false }, { 60, 0.45, 0, false }, { 62, 0.6, 1, false }, { 64, 0.9, 1, true },
        { 64, 0.35, 3, false }, { 62, 0.35, 3, false }, { 60, 0.5, 2, false }, { 59, 0.4, 2, false },
        { 57, 1.1, 0, true },   { 52, 0.5, 3, false },  { 55, 0.5, 0, false }, { 57, 1.2, 0, false },
    };
} // namespace

// Sings kSong sample by sample and records the truth as it goes: note times in seconds, and a
// pitch contour by sample position. Phase, vowel and filter memory carry over from note to note,
// so legato joins have no jump.
DemoSong demoSong (double rate)
{
    const double breath = 0.25;
    double totalSeconds = 0.3;
    for (const auto& n : kSong)
        totalSeconds += n.seconds + (n.breathAfter ? breath : 0.0);
    const int total = (int) (totalSeconds * rate);

    DemoSong song;
    song.samples.assign ((size_t) std::max (total, 0), 0.0f);
    std::mt19937 rng (3);
    std::normal_distribution<double> noise (0.0, 1.0);
    Resonance res[4];

    // t advances during notes and not in breaths, so the vibrato runs on across legato joins.
    // Starting prevMidi at the first note gives that note no slide.
    double phase = 0.0, t = 0.0, prevMidi = kSong[0].midi;
    bool phraseStart = true; // notes are sung legato; only a phrase fades in and out
    // The vocal tract moves between vowels over a few tens of milliseconds, never at once.
    SungVowel tract = kSungVowels[kSong[0].vowel];
    // Smoothing with a 30 ms time constant: after 30 ms about 63 % of the way to the new vowel is
    // done.
    const double glide = 1.0 - std::exp (-1.0 / (0.03 * rate));
    int sample = (int) (0.15 * rate);
    // A breath's noise fades in and out; gated on and off at once, it would click.
    const auto breathFade = [rate] (int i, int len)
    {
        const double fade = 0.005 * rate;
        // The half-sample offsets make both edges mirror images. At 48000 Hz each edge takes 240
        // samples.
        const double edge = std::min (i + 0.5, len - i - 0.5) / fade;
        return edge >= 1.0 ? 1.0 : 0.5 - 0.5 * std::cos (pi * edge);
    };
    const double slideSeconds = 0.06;
    for (const auto& n : kSong)
    {
        // The last note ends the song like any phrase, with a release rather than a cut.
        const bool phraseEnd = n.breathAfter || &n == std::end (kSong) - 1;
        const int len = (int) (n.seconds * rate);
        // A legato note ends where the next one starts, half-way through the slide into it.
        const double noteStart = sample / rate + (phraseStart ? 0.0 : 0.5 * slideSeconds);
        const double noteEnd = (sample + len) / rate + (phraseEnd ? 0.0 : 0.5 * slideSeconds);
        song.notes.push_back ({ noteStart, noteEnd, (int) n.midi });
        for (int i = 0; i < len && sample < total; ++i, ++sample)
        {
            const double local = i / rate;
            // 60 ms slide from the previous note, then vibrato that sets in after 200 ms.
            const double slide = std::min (1.0, local / slideSeconds);
            // The raised cosine starts and ends level: from 57 to 60 the pitch passes 58.5 after
            // 30 ms.
            double midi = prevMidi + (n.midi - prevMidi) * (0.5 - 0.5 * std::cos (pi * slide));
            // Vibrato reaches its full 0.3 semitones 0.5 s into a note, so shorter notes stay
            // below that.
            const double depth = 0.3 * std::clamp ((local - 0.2) / 0.3, 0.0, 1.0);
            midi += depth * std::sin (twoPi * 5.5 * t);
            const double f0 = 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);

            // Band-limited pulse: harmonics up to a little below Nyquist with the dark tilt.
            double x = 0.0;
            const int harmonics = std::max (1, (int) (0.45 * rate / f0));
            for (int k = 1; k <= harmonics; ++k)
                x += tiltedHarmonic (std::sin (k * phase), k);
            // Wrapping at a whole number of turns leaves the sine of any multiple k unchanged
            // while the phase stays small.
            phase = std::fmod (phase + twoPi * f0 / rate, 1000.0 * twoPi);

            const double attack = phraseStart ? local / 0.03 : 1.0;
            const double release = phraseEnd ? (n.seconds - local) / 0.05 : 1.0;
            const double envelope = std::min ({ 1.0, attack, release });
            const auto& v = kSungVowels[n.vowel];
            double y = 0.0;
            for (int r = 0; r < 4; ++r)
            {
                tract.hz[r] += (v.hz[r] - tract.hz[r]) * glide;
                tract.bandwidthHz[r] += (v.bandwidthHz[r] - tract.bandwidthHz[r]) * glide;
                tract.gain[r] += (v.gain[r] - tract.gain[r]) * glide;
                res[r].set (tract.hz[r], tract.bandwidthHz[r], rate, tract.gain[r]);
                // Each resonance draws its own noise, four draws per sample from the generator the
                // breaths use too, so an extra draw anywhere changes the noise that follows.
                y += res[r].process (x * 8.0 + 0.01 * noise (rng));
            }
            song.samples[(size_t) sample] = (float) (0.35 * std::max (0.0, envelope) * y);
            // One contour point per 10 ms, at multiples of 480 samples for 48000 Hz; breaths
            // follow the same grid with pitch 0.
            if (sample % (int) (rate / 100.0) == 0)
                song.contour.push_back ({ sample, f0 });
            t += 1.0 / rate;
        }
        prevMidi = n.midi;
        phraseStart = n.breathAfter;
        if (n.breathAfter)
        {
            const int len2 = (int) (breath * rate);
            for (int i = 0; i < len2 && sample < total; ++i, ++sample)
            {
                song.samples[(size_t) sample] = (float) (0.004 * breathFade (i, len2) * noise (rng));
                if (sample % (int) (rate / 100.0) == 0)
                    song.contour.push_back ({ sample, 0.0 });
            }
        }
    }

    normalisePeak (song.samples, 0.5f); // a sung level of about -6 dBFS
    return song;
}

void normalisePeak (std::vector<float>& x, float peak)
{
    float largest = 0.0f;
    for (auto v : x)
        largest = std::max (largest, std::abs (v));
    // A silent or empty signal is left alone rather than divided by zero.
    if (largest > 0.0f)
        for (auto& v : x)
            v *= peak / largest;
}

// Positive when a is the higher one: 440 against 220 gives 1200. Both must be above zero.
double cents (double a, double b) { return 1200.0 * std::log2 (a / b); }

double rms (const float* x, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) x[i] * x[i];
    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}
} // namespace paxtest

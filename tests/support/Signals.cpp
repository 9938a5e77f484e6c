#include "Signals.h"

#include <algorithm>
#include <cmath>

namespace paxtest
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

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
        const auto first = (int64_t) std::floor (at) - halfLength + 1;
        for (int64_t n = first; n < first + 2 * halfLength; ++n)
        {
            if (n < 0 || n >= (int64_t) out.size())
                continue;
            const double x = (double) n - at;
            const double sinc = std::abs (x) < 1e-9 ? 1.0 : std::sin (twoPi * corner * x) / (twoPi * corner * x);
            const double u = (x + halfLength) / (2.0 * halfLength);
            const double window =
                u <= 0.0 || u >= 1.0 ? 0.0 : 0.42 - 0.5 * std::cos (twoPi * u) + 0.08 * std::cos (2.0 * twoPi * u);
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

std::vector<float> sine (double hz, double sampleRate, int numSamples, float amplitude, double phase)
{
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = amplitude * (float) std::sin (twoPi * hz * (double) n / sampleRate + phase);
    return out;
}

std::vector<float> whiteNoise (int numSamples, float amplitude, uint32_t seed)
{
    Xorshift random{ seed == 0 ? 1u : seed };
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    for (auto& x : out)
        x = amplitude * random.next();
    return out;
}

std::vector<float> impulse (int numSamples, int at, float amplitude)
{
    std::vector<float> out ((size_t) std::max (numSamples, 0));
    if (at >= 0 && at < numSamples)
        out[(size_t) at] = amplitude;
    return out;
}

std::vector<float> silence (int numSamples) { return std::vector<float> ((size_t) std::max (numSamples, 0)); }

Voice makeVoice (const std::vector<VoiceSegment>& contour, double sampleRate, const VoiceOptions& options)
{
    Voice voice;
    for (const auto& segment : contour)
    {
        const auto count = (int64_t) std::llround (segment.seconds * sampleRate);
        for (int64_t n = 0; n < count; ++n)
        {
            if (segment.startHz <= 0.0 || segment.endHz <= 0.0)
            {
                voice.pitchHz.push_back (0.0);
                continue;
            }
            const double t = (double) n / sampleRate;
            const double u = (double) n / (double) count;
            const double glide = std::log2 (segment.endHz / segment.startHz) * u;
            const double wobble = segment.vibratoCents / 1200.0 * std::sin (twoPi * segment.vibratoHz * t);
            voice.pitchHz.push_back (segment.startHz * std::exp2 (glide + wobble));
        }
    }

    // Glottal pulses where the integrated pitch crosses a whole cycle, at the exact
    // fractional crossing, so the contour in pitchHz is the signal's true fundamental.
    std::vector<double> source (voice.pitchHz.size() + 32, 0.0);
    double phase = 0.0;
    for (size_t n = 0; n < voice.pitchHz.size(); ++n)
    {
        const double step = voice.pitchHz[n] / sampleRate;
        if (step <= 0.0)
            continue;
        if (phase + step >= 1.0)
            addPulse (source, (double) n + (1.0 - phase) / step, 1.0);
        phase = std::fmod (phase + step, 1.0);
    }

    // Glottal roll-off (two poles at 100 Hz), lip radiation (a first difference), then
    // the vocal tract as a cascade of formant resonances.
    const double pole = 1.0 - std::exp (-twoPi * 100.0 / sampleRate);
    double tilt1 = 0.0, tilt2 = 0.0, previous = 0.0;
    std::vector<Resonator> tract;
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
    const double scale = peak > 0.0 ? options.peak / peak : 0.0;
    voice.samples.resize (shaped.size());
    for (size_t n = 0; n < shaped.size(); ++n)
    {
        double x = shaped[n] * scale;
        if (voice.pitchHz[n] <= 0.0 && options.breathNoise > 0.0f)
            x += options.breathNoise * options.peak * random.next();
        voice.samples[n] = (float) x;
    }
    return voice;
}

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
    if (!(position >= 0.0) || position > (double) pitchHz.size() - 1.0)
        return 0.0;
    const auto i = (size_t) position;
    if (i + 1 >= pitchHz.size())
        return pitchHz[i];
    const double a = pitchHz[i], b = pitchHz[i + 1];
    if (a <= 0.0 || b <= 0.0)
        return 0.0;
    return a + (b - a) * (position - (double) i);
}

bool Voice::voicedThroughout (double from, double to) const
{
    if (!(from >= 0.0) || !(to < (double) pitchHz.size()) || to < from)
        return false;
    for (auto i = (size_t) std::floor (from); i <= (size_t) std::ceil (to) && i < pitchHz.size(); ++i)
        if (pitchHz[i] <= 0.0)
            return false;
    return true;
}

double cents (double a, double b) { return 1200.0 * std::log2 (a / b); }

double rms (const float* x, int numSamples)
{
    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) x[i] * x[i];
    return numSamples > 0 ? std::sqrt (sum / numSamples) : 0.0;
}
} // namespace paxtest

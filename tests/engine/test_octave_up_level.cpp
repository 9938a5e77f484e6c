#include "EngineRender.h"
#include "Measure.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// An octave up with the formants kept must not take away a sound whose fundamental dominates.
// Cut two periods long, a grain's spectrum holds the input's harmonics and nothing between
// them, and an octave up every new harmonic lands on an even one of the input: a sine came out
// 69 dB down, a hum with its second harmonic 30 dB down 18 dB down, a nasal between two vowels
// 20 dB down for as long as it lasted.

using namespace paxtest;

namespace
{
double levelDb (const std::vector<float>& out, const std::vector<float>& in, double from, double to, double rate)
{
    const auto a = (int) (from * rate), n = (int) ((to - from) * rate);
    return 20.0 * std::log10 (rms (out.data() + a, n) / rms (in.data() + a, n));
}

std::vector<float> sum (std::vector<float> a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        a[i] += b[i];
    return a;
}

// A hum: 220 Hz at -6 dB, its second harmonic at -36 dB and its third at -40 dB.
std::vector<float> hum (double rate, int n)
{
    const auto amplitude = [] (double db) { return (float) std::pow (10.0, db / 20.0); };
    return sum (sum (sine (220.0, rate, n, amplitude (-6.0)), sine (440.0, rate, n, amplitude (-36.0))),
                sine (660.0, rate, n, amplitude (-40.0)));
}

// /a/, a nasal murmur (its one low resonance on the fundamental), /a/ again, on one pulse train.
struct Nasal
{
    std::vector<float> samples;
    double from, to; // the murmur, in seconds
};

Nasal nasalBetweenVowels (double rate)
{
    const double seconds = 1.4, from = 0.6, to = 0.73;
    const auto contour = std::vector<VoiceSegment>{ VoiceSegment::steady (200.0, seconds) };
    const auto vowel = makeVoice (contour, rate);
    VoiceOptions murmur;
    murmur.formants = { { 230.0, 60.0 }, { 2100.0, 400.0 }, { 3200.0, 500.0 } };
    const auto nasal = makeVoice (contour, rate, murmur);
    Nasal out{ vowel.samples, from, to };
    for (size_t i = 0; i < out.samples.size(); ++i)
    {
        const double t = (double) i / rate;
        const double m = std::clamp (std::min (t - from, to - t) / 0.01 + 0.5, 0.0, 1.0); // 10 ms edges
        out.samples[i] = (float) ((1.0 - m) * vowel.samples[i] + m * 0.5 * nasal.samples[i]);
    }
    return out;
}
} // namespace

TEST (OctaveUpLevel, FundamentalDominatedSoundsKeepTheirLevel)
{
    struct Setting
    {
        const char* what;
        float pitch, formant;
        bool link;
    };
    // "Octave Up" is the factory preset.
    const Setting settings[] = { { "+12", 12.0f, 0.0f, false },
                                 { "Octave Up", 12.0f, 1.0f, false },
                                 { "+12 with LINK", 12.0f, 0.0f, true },
                                 { "+9", 9.0f, 0.0f, false } };
    for (const double rate : { 48000.0, 44100.0 })
    {
        const int n = (int) (2.0 * rate);
        const auto pure = sine (220.0, rate, n, 0.5f);
        const auto humming = hum (rate, n);
        const auto nasal = nasalBetweenVowels (rate);
        for (const auto& s : settings)
        {
            pax::Params p;
            p.pitch = s.pitch;
            p.formant = s.formant;
            p.link = s.link;
            const double sineDb = levelDb (renderAligned (pure, rate, p), pure, 0.5, 1.8, rate);
            const double humDb = levelDb (renderAligned (humming, rate, p), humming, 0.5, 1.8, rate);
            const double nasalDb = levelDb (renderAligned (nasal.samples, rate, p), nasal.samples, nasal.from + 0.015,
                                            nasal.to - 0.015, rate);
            std::printf ("%.0f Hz, %-13s: sine %+6.1f dB, hum %+6.1f dB, nasal between vowels %+6.1f dB\n", rate,
                         s.what, sineDb, humDb, nasalDb);
            EXPECT_LT (std::abs (sineDb), 12.0) << rate << " Hz, " << s.what;
            EXPECT_LT (std::abs (humDb), 6.0) << rate << " Hz, " << s.what;
            EXPECT_LT (std::abs (nasalDb), 8.0) << rate << " Hz, " << s.what;
        }
    }
}

// The shortest periods the detector reads (a voice near 1 kHz, 44 to 49 samples) are shifted
// up an octave at their level and pitch, with and without a formant shift.
TEST (OctaveUpLevel, HighVoicesAreShiftedUpAnOctave)
{
    for (const double rate : { 48000.0, 44100.0 })
        for (const float formant : { 0.0f, 3.0f })
        {
            const double hz = 980.0;
            const auto voice = makeVoice ({ VoiceSegment::steady (hz, 1.5) }, rate);
            pax::Params p;
            p.pitch = 12.0f;
            p.formant = formant;
            const auto out = renderAligned (voice.samples, rate, p);
            const auto track = measurePitchTrack (out, rate, (int64_t) (0.4 * rate), (int64_t) (1.3 * rate), 2048, 1024,
                                                  500.0, 2500.0);
            std::vector<double> errors;
            for (const double f : track)
                errors.push_back (f > 0.0 ? std::abs (cents (f, 2.0 * hz)) : 1200.0);
            const double db = levelDb (out, voice.samples, 0.4, 1.3, rate);
            std::printf (
                "%.0f Hz, formant %+.0f: %.0f Hz voice an octave up, median error %.2f cents, level %+.1f dB\n", rate,
                formant, hz, median (errors), db);
            EXPECT_LT (median (errors), 5.0) << rate << " Hz, formant " << formant;
            EXPECT_LT (std::abs (db), 3.0) << rate << " Hz, formant " << formant;
        }
}

#include "EngineRender.h"
#include "Inspector.h"
#include "Measure.h"
#include "Signals.h"
#include "pax/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace paxtest;

namespace
{
std::vector<float> process (const std::vector<float>& input, double rate, const pax::Params& p, int block = 480)
{
    pax::Engine e;
    e.prepare (rate, block);
    auto out = input;
    for (size_t at = 0; at < out.size(); at += (size_t) block)
        e.process (out.data() + at, nullptr, (int) std::min ((size_t) block, out.size() - at), p, nullptr, 0);
    return out;
}

int latencyAt (double rate) { return pax::detail::deriveSizes (rate).latency; }

// Best normalised correlation of out against in delayed by latency + lag, over lags in +-range.
double bestCorrelation (const std::vector<float>& in, const std::vector<float>& out, int latency, int from, int to,
                        int range, int* bestLag = nullptr)
{
    double best = -1.0;
    for (int lag = -range; lag <= range; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double x = in[(size_t) (i - latency - lag)], y = out[(size_t) i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const double c = xx > 0.0 && yy > 0.0 ? xy / std::sqrt (xx * yy) : 0.0;
        if (c > best)
        {
            best = c;
            if (bestLag != nullptr)
                *bestLag = lag;
        }
    }
    return best;
}

pax::Params keepPitch()
{
    // A mode outside 0..3 keeps every grain at its own pitch and, unlike neutral TRANSPOSE,
    // is not crossfaded to the dry signal, so the output is the resynthesis itself.
    pax::Params p;
    p.mode = static_cast<pax::Mode> (9);
    return p;
}
} // namespace

TEST (Resynthesis, UnvoicedGrainsOverlapAddToTheInput)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto noise = paxtest::whiteNoise ((int) rate * 2, 0.2f, 3);
        const auto out = process (noise, rate, keepPitch());
        const int latency = latencyAt (rate);
        double err = 0.0, ref = 0.0;
        for (int i = (int) rate; i < (int) rate * 2; ++i)
        {
            const double d = out[(size_t) i] - noise[(size_t) (i - latency)];
            err += d * d;
            ref += (double) noise[(size_t) (i - latency)] * noise[(size_t) (i - latency)];
        }
        const double snr = 10.0 * std::log10 (ref / std::max (err, 1e-30));
        std::printf ("  noise at %.0f Hz: %.1f dB against the delayed input\n", rate, snr);
        EXPECT_GT (snr, 60.0);
    }
}

TEST (Resynthesis, VoicedGrainsAtRatioOneReproduceTheVoice)
{
    using paxtest::VoiceSegment;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto voice =
            paxtest::makeVoice ({ VoiceSegment::steady (200.0, 0.6), VoiceSegment::vibrato (200.0, 1.2, 5.0, 40.0),
                                  VoiceSegment::slide (200.0, 150.0, 0.6) },
                                rate);
        const auto out = process (voice.samples, rate, keepPitch());
        const int latency = latencyAt (rate);
        const auto n = (int) voice.samples.size();
        // Every 100 ms must match the input, and at the reported latency: each stretch's grains
        // are placed on its marks.
        const int start = (int) (0.3 * rate), window = (int) (0.1 * rate);
        int lag = 0;
        bestCorrelation (voice.samples, out, latency, start, n, (int) (rate / 75.0), &lag);
        double worst = 1.0;
        for (int from = start; from + window < n; from += window)
            worst = std::min (worst, bestCorrelation (voice.samples, out, latency + lag, from, from + window, 0));
        const double level =
            paxtest::rms (out.data() + latency + (int) (0.3 * rate), n - latency - (int) (0.3 * rate))
            / paxtest::rms (voice.samples.data() + (int) (0.3 * rate), n - latency - (int) (0.3 * rate));
        std::printf ("  voice at %.0f Hz: worst correlation %.4f (lag %d), level %.2f dB\n", rate, worst, lag,
                     20.0 * std::log10 (level));
        EXPECT_GT (worst, 0.98);
        EXPECT_LE (std::abs (lag), 1);
        EXPECT_NEAR (20.0 * std::log10 (level), 0.0, 0.5);
    }
}

TEST (Resynthesis, FormantShiftMovesTheEnvelopeAndKeepsThePitch)
{
    using paxtest::VoiceSegment;
    const double rate = 48000.0;
    const auto voice = paxtest::makeVoice ({ VoiceSegment::steady (140.0, 2.0) }, rate);
    const int latency = latencyAt (rate);
    const auto n = (int64_t) voice.samples.size();
    const auto dry = paxtest::measureEnvelope (voice.samples, rate, (int64_t) (0.5 * rate), n - latency, 8192);

    // Mean distance (natural-log units) between the output's envelope and the input's moved by s semitones.
    const auto distance = [&dry] (const paxtest::Envelope& wet, double s)
    {
        double sum = 0.0;
        int count = 0;
        for (double hz = 250.0; hz < 2500.0; hz *= std::exp2 (1.0 / 24.0))
        {
            const double d = std::abs (wet.at (hz) - dry.at (hz * std::exp2 (-s / 12.0)));
            if (std::isfinite (d)) // the input's envelope starts at its fundamental
            {
                sum += d;
                ++count;
            }
        }
        return count > 20 ? sum / count : 1e9;
    };

    for (float semitones : { -7.0f, -3.0f, 4.0f, 9.0f, 12.0f })
    {
        SCOPED_TRACE (semitones);
        auto p = keepPitch();
        p.formant = semitones;
        const auto out = process (voice.samples, rate, p);
        const auto wet = paxtest::measureEnvelope (out, rate, (int64_t) (0.5 * rate) + latency, n, 8192);
        const double moved = distance (wet, semitones), unmoved = distance (wet, 0.0);
        const double pitch =
            paxtest::median (paxtest::measurePitchTrack (out, rate, (int64_t) (0.5 * rate) + latency, n, 4096, 2048));
        std::printf ("  formant %+.0f: %.2f from the moved envelope, %.2f from the unmoved one; pitch %.2f Hz\n",
                     semitones, moved, unmoved, pitch);
        EXPECT_LT (moved, 0.35);
        EXPECT_LT (moved, 0.5 * unmoved);
        EXPECT_NEAR (paxtest::cents (pitch, 140.0), 0.0, 5.0);
    }
}

TEST (Resynthesis, GrainsAreCompleteBeforeTheOutputReadsThem)
{
    // After every call, the next grain (reaching back at most 1.25 periods of the voice about it
    // when the mark it waits at is voiced, or 10 ms when it is not, from the synthesis position)
    // must lie after the last output sample already read, which is latency samples behind the
    // input. The grain waits at the newest mark (the one after it is not placed yet) or,
    // shifting down, at the one before it for as long as its own reach allows.
    using paxtest::VoiceSegment;
    const int blocks[] = { 64, 512, 100, 1024, 7 };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double hz : { 58.0, 62.0, 73.0, 110.0, 200.0, 600.0 })
        {
            const auto voice = paxtest::makeVoice ({ VoiceSegment::vibrato (hz, 1.2, 5.0, 60.0),
                                                     VoiceSegment::gap (0.2), VoiceSegment::slide (hz, 1.3 * hz, 0.8) },
                                                   rate, { {}, 0.5f, 0.05f, 3 });
            const double voicedReach = std::ceil (1.25 * rate / (hz * std::exp2 (-60.0 / 1200.0))) + 2.0;
            // 1.25 of the longest period the voice has about a grain (the voice slides up).
            const auto localReach = [&] (double position)
            {
                const double around = 2.0 * rate / hz;
                double longest = 0.0;
                for (double at = position - around; at <= position + around; at += 1.0)
                    if (at >= 0.0 && at < (double) voice.pitchHz.size() && voice.pitchHz[(size_t) at] > 0.0)
                        longest = std::max (longest, rate / voice.pitchHz[(size_t) at]);
                return longest > 0.0 ? std::ceil (1.25 * longest) + 2.0 : voicedReach;
            };
            const double unvoicedReach = 0.01 * rate + 2.0;
            for (float pitch : { -24.0f, 0.0f, 24.0f })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, voice " << hz << " Hz, pitch " << pitch);
                pax::Engine e;
                e.prepare (rate, 1024);
                pax::Params p;
                p.pitch = pitch;
                auto x = voice.samples;
                double shortfall = -1e9;
                for (size_t at = 0, b = 0; at < x.size(); ++b)
                {
                    const int n = (int) std::min ((size_t) blocks[b % 5], x.size() - at);
                    e.process (x.data() + at, nullptr, n, p, nullptr, 0);
                    at += (size_t) n;
                    const auto& analysis = pax::detail::Inspector::analysis (e);
                    const auto written = (double) analysis.writePos();
                    if (written > e.latency() + rate * 0.1 && !analysis.pitchMarks().empty())
                    {
                        const double position = pax::detail::Inspector::synthesis (e).synthesisPosition();
                        const double reach =
                            analysis.pitchMarks().newest().voiced ? localReach (position) : unvoicedReach;
                        const double margin = position - (written - e.latency());
                        shortfall = std::max (shortfall, reach - margin);
                    }
                }
                EXPECT_LT (shortfall, 0.0);
            }
        }
    }
}

TEST (Resynthesis, TrimmingKeepsOnlyWhatTheSynthesisCanStillReach)
{
    using paxtest::VoiceSegment;
    const double rate = 48000.0;
    const auto voice = paxtest::makeVoice ({ VoiceSegment::vibrato (220.0, 5.0, 5.0, 40.0), VoiceSegment::gap (1.0),
                                             VoiceSegment::slide (150.0, 300.0, 6.0) },
                                           rate, { {}, 0.5f, 0.05f, 3 });
    pax::Engine e;
    e.prepare (rate, 512);
    auto x = voice.samples;
    int mostMarks = 0, mostEntries = 0;
    for (size_t at = 0; at < x.size(); at += 512)
    {
        e.process (x.data() + at, nullptr, (int) std::min ((size_t) 512, x.size() - at), pax::Params(), nullptr, 0);
        const auto& a = pax::detail::Inspector::analysis (e);
        mostMarks = std::max (mostMarks, a.pitchMarks().size());
        mostEntries = std::max (mostEntries, a.pitchTrack().size());
    }
    // Four periods at 75 Hz behind the synthesis, plus what the look-ahead holds in front of it.
    std::printf ("  at most %d marks and %d track entries held\n", mostMarks, mostEntries);
    EXPECT_LT (mostMarks, 40);
    EXPECT_LT (mostEntries, 40);
}

// An octave up on a high voice must not read an octave low. At ratio 2 every analysis mark
// serves two grains half a period apart; if both repeat the mark's cycle, the output holds
// each input cycle twice, and while the cycles change quickly (here the first formant sweeping down past the pitch as
// the vowel turns to /i/) neighbouring pairs differ, and that difference repeats every input
// period: the input's own pitch comes through, and a pitch tracker reads half the expected
// pitch for about 20 ms.

namespace
{
std::vector<float> renderShifted (const std::vector<float>& input, double rate, float semitones, float formant = 0.0f)
{
    pax::Params p;
    p.pitch = semitones;
    p.formant = formant;
    return renderAligned (input, rate, p);
}
} // namespace

TEST (Resynthesis, AnOctaveUpReadsNoOctaveLowAcrossAVowelChange)
{
    const double rate = 48000.0;
    const auto voice = femaleSlidePhrase (rate, 1.0);
    const auto ideal = femaleSlidePhrase (rate, 2.0);
    const auto out = renderShifted (voice.samples, rate, 12.0f);
    const int idealLow = octaveOffFrames (ideal.samples, ideal.pitchHz, rate, 1.0, -1, false);
    const int outLow = octaveOffFrames (out, voice.pitchHz, rate, 2.0, -1, true);
    std::printf ("octave-low frames: engine %d, ideal %d\n", outLow, idealLow);
    EXPECT_LE (outLow, idealLow + 1);
}

// A fourth or a fifth up on the slide into the held note: each grain is two periods of the
// input around a mark, and between the harmonics the grain's spectrum depends on where in the
// cycle the mark sits. Cut at a drifting point of the cycle, the first two harmonics cancel at
// the new fundamental for a while, and the output reads an octave high. (Around the /a/'s first
// formant the second harmonic dominates even the perfectly shifted voice, so the measure reads
// a few frames high on it too.)
TEST (Resynthesis, AFourthAndAFifthUpReadNoOctaveHighOnASlide)
{
    const double rate = 48000.0;
    const auto voice = femaleSlidePhrase (rate, 1.0);
    for (const float semitones : { 5.0f, 7.0f })
    {
        const double factor = std::exp2 (semitones / 12.0);
        const auto ideal = femaleSlidePhrase (rate, factor);
        const auto out = renderShifted (voice.samples, rate, semitones);
        const int idealHigh = octaveOffFrames (ideal.samples, ideal.pitchHz, rate, 1.0, 1, false);
        const int outHigh = octaveOffFrames (out, voice.pitchHz, rate, factor, 1, true);
        std::printf ("%+.0f semitones: octave-high frames: engine %d, ideal %d\n", semitones, outHigh, idealHigh);
        EXPECT_LE (outHigh, idealHigh + 1) << semitones;
    }
}

// An octave up with the formants kept must not take away a sound whose fundamental dominates.
// Cut two periods long, a grain's spectrum holds the input's harmonics and nothing between
// them, and an octave up every new harmonic lands on an even one of the input: a sine came out
// 69 dB down, a hum with its second harmonic 30 dB down 18 dB down, a nasal between two vowels
// 20 dB down for as long as it lasted.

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

TEST (Resynthesis, AnOctaveUpKeepsFundamentalDominatedSoundsAtTheirLevel)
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
TEST (Resynthesis, HighVoicesAreShiftedUpAnOctave)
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

// An octave down, a grain two input periods long holds nothing of its own below the input's
// fundamental: the new fundamental takes what the window's skirt around the input's carries
// there, half of it. Every voice came out with its fundamental 6 dB under its second harmonic
// (which sits on the input's fundamental at full height), thinner than a voice at that pitch and
// easily read an octave or a twelfth off in a mix or a room.
TEST (Resynthesis, AnOctaveDownKeepsTheNewFundamentalAtTheInputFundamentalsLevel)
{
    struct Setting
    {
        const char* what;
        float pitch, formant;
    };
    // "Octave Down" is the factory preset.
    const Setting settings[] = { { "-12", -12.0f, 0.0f }, { "Octave Down", -12.0f, -1.0f } };
    for (const double rate : { 48000.0, 44100.0 })
        for (const double hz : { 130.0, 220.0, 340.0 })
            for (const auto& s : settings)
            {
                const auto voice = makeVoice ({ VoiceSegment::vibrato (hz, 1.4, 5.0, 8.0) }, rate);
                pax::Params p;
                p.pitch = s.pitch;
                p.formant = s.formant;
                const auto out = renderAligned (voice.samples, rate, p);
                const auto from = (int64_t) (0.4 * rate), to = (int64_t) (1.2 * rate);
                const LevelSpectrum before (voice.samples, rate, from, to), after (out, rate, from, to);
                const double width = hz * 0.04;
                const double inputH1 = before.peakDb (hz, width), inputH2 = before.peakDb (2.0 * hz, width);
                const double outputH1 = after.peakDb (hz / 2.0, width / 2.0), outputH2 = after.peakDb (hz, width);
                std::printf ("%.0f Hz, %.0f Hz voice, %-11s: input H1 %.1f H2 %.1f dB; output H1 %.1f H2 %.1f dB\n",
                             rate, hz, s.what, inputH1, inputH2, outputH1, outputH2);
                // The new fundamental lies below everything the input holds: the nearest it has
                // is its own fundamental, which the new second harmonic takes over.
                EXPECT_GT (outputH1, outputH2 - 4.5) << rate << " Hz, " << hz << " Hz voice, " << s.what;
                EXPECT_LT (outputH1, outputH2 + 3.0) << rate << " Hz, " << hz << " Hz voice, " << s.what;
            }
}

// A real voice's cycles vary in length from one to the next. An octave down, each output period
// stands for two of the input's; sized by one of them, it carried that cycle's deviation twice,
// and the output was less periodic than the voice (read an octave or a twelfth low where the
// voice changes fast).
TEST (Resynthesis, AnOctaveDownKeepsAJitteredVoicesPeriodicity)
{
    for (const double rate : { 48000.0, 44100.0 })
        for (const double hz : { 160.0, 300.0 })
        {
            VoiceOptions options;
            options.jitterSamples = 0.004 * rate / hz; // each pulse up to 0.4 % of a period off
            const auto voice = makeVoice ({ VoiceSegment::steady (hz, 1.4) }, rate, options);
            pax::Params p;
            p.pitch = -12.0f;
            const auto out = renderAligned (voice.samples, rate, p);
            const auto from = (int64_t) (0.3 * rate), to = (int64_t) (1.3 * rate);
            const double before = harmonicToNoiseDb (voice.samples, hz, rate, from, to);
            const double after = harmonicToNoiseDb (out, hz / 2.0, rate, from, to);
            std::printf ("%.0f Hz, %.0f Hz voice: harmonic-to-noise ratio %.1f dB, an octave down %.1f dB\n", rate, hz,
                         before, after);
            EXPECT_GT (after, before - 1.5) << rate << " Hz, " << hz << " Hz voice";
        }
}

// An offset in the input is not shifted: a pitch shift has nothing to move at 0 Hz. Summed by
// the overlapping grains, whose windows do not add up to the same at every ratio, an offset of
// 0.3 came out anywhere between 0.19 and 0.42, stepping with the voicing.

TEST (Resynthesis, AnOffsetUnderAVoiceComesOutAsItWent)
{
    struct Setting
    {
        const char* what;
        float pitch, formant;
    };
    const Setting settings[] = { { "+12", 12.0f, 0.0f },
                                 { "+5", 5.0f, 0.0f },
                                 { "-12", -12.0f, 0.0f },
                                 { "Octave Up", 12.0f, 1.0f },
                                 { "formant +5", 0.0f, 5.0f } };
    for (const double rate : { 48000.0, 44100.0 })
    {
        VoiceOptions o;
        o.peak = 0.25f;
        auto x = makeVoice ({ VoiceSegment::steady (220.0, 1.2), VoiceSegment::gap (0.2),
                              VoiceSegment::vibrato (180.0, 1.2, 5.5, 50.0) },
                            rate, o)
                     .samples;
        for (auto& v : x)
            v += 0.3f;
        for (const auto& s : settings)
        {
            pax::Params p;
            p.pitch = s.pitch;
            p.formant = s.formant;
            const auto out = renderAligned (x, rate, p);
            // The mean over 40 ms (at least four periods of the output), from when the offset has
            // settled on. (What the voice itself leaves in such a mean reads up to 0.003.)
            const auto w = (size_t) (0.04 * rate);
            double worst = 0.0, step = 0.0, previous = 0.3;
            for (size_t at = (size_t) (0.4 * rate); at + w <= x.size() - (size_t) (0.1 * rate); at += w)
            {
                double mean = 0.0;
                for (size_t i = at; i < at + w; ++i)
                    mean += out[i];
                mean /= (double) w;
                worst = std::max (worst, std::abs (mean - 0.3));
                step = std::max (step, std::abs (mean - previous));
                previous = mean;
            }
            std::printf ("%.0f Hz, %-10s: offset off by at most %.4f, largest step %.4f\n", rate, s.what, worst, step);
            EXPECT_LT (worst, 0.01) << rate << " Hz, " << s.what;
            EXPECT_LT (step, 0.01) << rate << " Hz, " << s.what;
        }
    }
}

// What the resynthesis does with what is not a held voice, whatever the shift: a click in
// silence passes sample for sample, a consonant after a vowel and a pause starts when it
// starts (nothing of it before), and a sibilant keeps its level.

namespace
{
pax::Params shifted (float pitch)
{
    pax::Params p;
    p.pitch = pitch;
    return p;
}
} // namespace

TEST (Resynthesis, ClicksPassSampleForSample)
{
    for (const double rate : { 48000.0, 44100.0 })
        for (const float pitch : { 12.0f, 5.0f, -12.0f })
        {
            const int at = (int) (0.5 * rate);
            const auto click = impulse ((int) rate, at, 0.8f);
            const auto out = renderAligned (click, rate, shifted (pitch));
            double elsewhere = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
                if ((int) i != at)
                    elsewhere = std::max (elsewhere, (double) std::abs (out[i]));
            EXPECT_NEAR (out[(size_t) at], 0.8f, 1e-4f) << rate << " Hz, pitch " << pitch;
            EXPECT_LT (elsewhere, 1e-4) << rate << " Hz, pitch " << pitch;
        }
}

TEST (Resynthesis, AConsonantAfterAVowelHasNoPreEcho)
{
    for (const double rate : { 48000.0, 44100.0 })
        for (const float pitch : { 12.0f, 5.0f, -12.0f })
        {
            // A vowel, 120 ms of closure, then a burst of noise (as of a "t").
            auto x = makeVoice ({ VoiceSegment::steady (180.0, 0.6) }, rate).samples;
            const size_t closure = x.size();
            x.resize (closure + (size_t) (0.12 * rate), 0.0f);
            const size_t onset = x.size();
            const auto burst = whiteNoise ((int) (0.08 * rate), 0.3f, 11);
            x.insert (x.end(), burst.begin(), burst.end());
            x.resize (x.size() + (size_t) (0.3 * rate), 0.0f);
            const auto out = renderAligned (x, rate, shifted (pitch));
            // The 40 ms before the burst, past the vowel's tail, against the burst.
            const int before = (int) (0.04 * rate);
            const double ahead = rms (out.data() + onset - (size_t) before, before);
            const double burstLevel = rms (out.data() + onset, (int) burst.size());
            const double db = 20.0 * std::log10 (std::max (ahead, 1e-12) / burstLevel);
            std::printf ("%.0f Hz, pitch %+.0f: before the consonant %.1f dB under it\n", rate, pitch, db);
            EXPECT_LT (db, -60.0) << rate << " Hz, pitch " << pitch;
        }
}

TEST (Resynthesis, SibilantsKeepTheirLevel)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        // An "s": noise through resonances at 5 and 7.5 kHz.
        const auto s = formantNoise ((int) rate, rate, { { 5000.0, 1500.0 }, { 7500.0, 2000.0 } }, 0.1f);
        for (const float pitch : { -12.0f, 12.0f, 5.0f })
        {
            const auto out = renderAligned (s, rate, shifted (pitch));
            const int from = (int) (0.2 * rate), n = (int) (0.6 * rate);
            const double db = 20.0 * std::log10 (rms (out.data() + from, n) / rms (s.data() + from, n));
            std::printf ("%.0f Hz, pitch %+.0f: sibilant %+.2f dB\n", rate, pitch, db);
            EXPECT_LT (std::abs (db), 1.0) << rate << " Hz, pitch " << pitch;
        }
    }
}

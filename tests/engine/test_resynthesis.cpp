#include "Inspector.h"
#include "Measure.h"
#include "Signals.h"
#include "pax/Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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
    // After every call, the next grain (reaching back at most 1.25 periods of the voice when
    // the mark it waits at is voiced, or 10 ms when it is not, from the synthesis position)
    // must lie after the last output sample already read, which is latency samples behind the
    // input. The grain waits at the newest mark: the one after it is not placed yet.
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
                    if (written > e.latency + rate * 0.1 && !analysis.pitchMarks().empty())
                    {
                        const double reach = analysis.pitchMarks().newest().voiced ? voicedReach : unvoicedReach;
                        const double margin =
                            pax::detail::Inspector::synthesis (e).synthesisPosition() - (written - e.latency);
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

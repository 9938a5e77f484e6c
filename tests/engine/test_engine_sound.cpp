#include "AllocationCounter.h"
#include "Measure.h"
#include "Signals.h"
#include "pax/Engine.h"
#include "pax/OutputCeiling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using namespace paxtest;

namespace
{
VoiceOptions scaledFormants (double factor)
{
    VoiceOptions o;
    for (auto& f : o.formants)
        f.hz *= factor, f.bandwidthHz *= factor;
    return o;
}
} // namespace

TEST (EngineSoundMeasures, ReadKnownVoices)
{
    const double rate = 48000.0;
    for (double hz : { 110.0, 200.0, 400.0, 100.0 * std::exp2 (7.3 / 12.0) })
    {
        const auto v = makeVoice ({ VoiceSegment::steady (hz, 1.0) }, rate);
        const auto track = measurePitchTrack (v.samples, rate, 0, (int64_t) v.samples.size(), 2048, 1024);
        std::vector<double> errors;
        for (double f : track)
            errors.push_back (std::abs (cents (f, hz)));
        std::printf ("%.1f Hz: median error %.3f cents, max %.3f\n", hz, median (errors),
                     *std::max_element (errors.begin(), errors.end()));
        EXPECT_LT (median (errors), 0.5) << hz;
    }

    const auto base = makeVoice ({ VoiceSegment::steady (200.0, 1.0) }, rate);
    const auto ref = measureEnvelope (base.samples, rate, 0, 48000);
    struct Case
    {
        double f0, semitones;
    };
    for (const auto& c :
         { Case{ 400.0, 12.0 }, Case{ 200.0, 5.0 }, Case{ 200.0, -5.0 }, Case{ 400.0, 0.0 }, Case{ 150.0, 0.0 } })
    {
        const auto v =
            makeVoice ({ VoiceSegment::steady (c.f0, 1.0) }, rate, scaledFormants (std::exp2 (c.semitones / 12.0)));
        const double shift = envelopeShiftSemitones (ref, measureEnvelope (v.samples, rate, 0, 48000));
        std::printf ("f0 %.0f formants %+.0f st: measured %+.3f st\n", c.f0, c.semitones, shift);
        EXPECT_NEAR (shift, c.semitones, 0.5);
    }
}

namespace
{
struct TimedNote
{
    int64_t at;
    int note;
    bool on;
};

// Runs input through a fresh engine in blocks and returns the output with the latency removed,
// so that sample i of the result belongs to input sample i.
struct Rendered
{
    std::vector<float> left, right;
    int latency = 0;
};

Rendered render (const std::vector<float>& input, double rate, const pax::Params& p, int block = 512,
                 const std::vector<TimedNote>& notes = {}, bool stereo = false)
{
    pax::Engine engine;
    engine.prepare (rate, block);
    const auto total = input.size() + (size_t) engine.latency();
    std::vector<float> l (total, 0.0f), r;
    std::copy (input.begin(), input.end(), l.begin());
    if (stereo)
        r = l;
    std::vector<pax::MidiEvent> events;
    size_t next = 0;
    for (size_t at = 0; at < total; at += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, total - at);
        events.clear();
        while (next < notes.size() && notes[next].at < (int64_t) (at + (size_t) n))
        {
            events.push_back ({ (int32_t) (notes[next].at - (int64_t) at), notes[next].note, notes[next].on });
            ++next;
        }
        engine.process (l.data() + at, stereo ? r.data() + at : nullptr, n, p, events.data(), (int) events.size());
    }
    Rendered out;
    out.latency = engine.latency();
    out.left.assign (l.begin() + engine.latency(), l.end());
    if (stereo)
        out.right.assign (r.begin() + engine.latency(), r.end());
    return out;
}

double noteHz (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); }

// Median and largest |cents| of the measured output pitch against the expected one, over
// the steady middle of the signal.
std::pair<double, double> pitchError (const std::vector<float>& x, double rate, double expectedHz, double fromSeconds,
                                      double toSeconds)
{
    const auto track = measurePitchTrack (x, rate, (int64_t) (fromSeconds * rate), (int64_t) (toSeconds * rate), 2048,
                                          512, 50.0, 1200.0);
    std::vector<double> errors;
    for (double f : track)
        errors.push_back (f > 0.0 ? std::abs (cents (f, expectedHz)) : 1200.0);
    return { median (errors), errors.empty() ? 1200.0 : *std::max_element (errors.begin(), errors.end()) };
}

pax::Params transpose (float semitones, float cents = 0.0f)
{
    pax::Params p;
    p.pitch = semitones;
    p.fine = cents;
    return p;
}
} // namespace

TEST (EngineSound, OutputPitchFollowsTheModes)
{
    struct Case
    {
        const char* what;
        double rate, voiceHz;
        pax::Params params;
        double expectedHz;
    };
    auto quantize = [] (int key, int scale)
    {
        pax::Params p;
        p.mode = pax::Mode::quantize;
        p.key = key;
        p.scale = scale;
        return p;
    };
    auto robot = [] (int note)
    {
        pax::Params p;
        p.mode = pax::Mode::robot;
        p.robotNote = note;
        return p;
    };
    const Case cases[] = {
        { "octave up", 48000.0, 220.0, transpose (12.0f), 440.0 },
        { "octave down", 48000.0, 220.0, transpose (-12.0f), 110.0 },
        { "octave up, low voice", 48000.0, 130.0, transpose (12.0f), 260.0 },
        { "octave down, low voice", 48000.0, 150.0, transpose (-12.0f), 75.0 },
        { "octave up at 44.1 kHz", 44100.0, 180.0, transpose (12.0f), 360.0 },
        { "octave down at 96 kHz", 96000.0, 240.0, transpose (-12.0f), 120.0 },
        { "fifth and cents", 48000.0, 150.0, transpose (7.0f, 30.0f), 150.0 * std::exp2 (7.3 / 12.0) },
        { "quantize to D", 48000.0, noteHz (61.7), quantize (0, 1), noteHz (62.0) },
        { "robot A3", 48000.0, 180.0, robot (57), 220.0 },
    };
    for (const auto& c : cases)
    {
        const auto voice = makeVoice ({ VoiceSegment::steady (c.voiceHz, 2.0) }, c.rate);
        const auto out = render (voice.samples, c.rate, c.params);
        const auto [med, worst] = pitchError (out.left, c.rate, c.expectedHz, 0.3, 1.9);
        std::printf ("%-22s median %.2f cents, worst %.2f\n", c.what, med, worst);
        EXPECT_LT (med, 5.0) << c.what;
    }
}

// A voice that starts at 190..210 Hz at 48 kHz: the first, partly silent detector frame has no
// value under the threshold and settles on twice the period. The octave protection must not
// hold the whole note at that octave, or an octave up comes out at the voice's own pitch.
TEST (EngineSound, VoiceStartingAt200HzIsNotHeldAnOctaveLow)
{
    const double rate = 48000.0;
    const auto voice = makeVoice ({ VoiceSegment::steady (200.0, 2.0) }, rate);
    const auto out = render (voice.samples, rate, transpose (12.0f));
    EXPECT_LT (pitchError (out.left, rate, 400.0, 0.3, 1.9).first, 5.0);
}

// Hard tune on a phrase sung after a breath: its first grains must land on its own scale note,
// not start from the last phrase's pitch and slide down through the notes in between.
TEST (EngineSound, QuantizedPhraseAfterABreathStartsOnItsOwnNote)
{
    const double rate = 48000.0;
    const double first = noteHz (57.0), second = noteHz (52.0);
    const auto voice = makeVoice (
        { VoiceSegment::steady (first, 0.8), VoiceSegment::gap (0.3), VoiceSegment::steady (second, 0.6) }, rate);
    pax::Params p;
    p.mode = pax::Mode::quantize;
    p.key = 0;
    p.scale = 1;
    p.retune = 0.0f;
    const auto out = render (voice.samples, rate, p);
    // From 10 ms into the phrase, while the old one's pitch would still pull the note up.
    const auto onset = (int64_t) (1.1 * rate);
    const auto track =
        measurePitchTrack (out.left, rate, onset + (int64_t) (0.01 * rate), onset + (int64_t) (0.09 * rate), 1024, 128);
    ASSERT_FALSE (track.empty());
    for (size_t i = 0; i < track.size(); ++i)
        EXPECT_LT (std::abs (cents (track[i], second)), 25.0) << "frame " << i << " reads " << track[i] << " Hz";
}

TEST (EngineSound, MidiNotesSetThePitchOfTheVoiceSungWhileHeld)
{
    const double rate = 48000.0;
    const auto voice = makeVoice ({ VoiceSegment::steady (160.0, 3.0) }, rate);
    pax::Params p;
    p.mode = pax::Mode::midi;
    p.glide = 0.0f;
    p.pitch = -12.0f;
    const std::vector<TimedNote> notes = { { 24000, 72, true }, { 72000, 76, true }, { 120000, 76, false } };
    const auto out = render (voice.samples, rate, p, 512, notes);
    struct Span
    {
        double from, to, hz;
    };
    for (const auto& s : { Span{ 0.1, 0.45, 80.0 }, Span{ 0.6, 1.45, noteHz (60.0) }, Span{ 1.6, 2.45, noteHz (64.0) },
                           Span{ 2.6, 2.9, noteHz (60.0) } })
        EXPECT_LT (pitchError (out.left, rate, s.hz, s.from, s.to).first, 5.0) << s.from << " s";
}

TEST (EngineSound, FormantsMoveByTheRequestedAmount)
{
    const double rate = 48000.0;
    const auto voice = makeVoice ({ VoiceSegment::steady (150.0, 2.0) }, rate);
    const auto reference = measureEnvelope (voice.samples, rate, 14400, 91200);
    struct Case
    {
        const char* what;
        float pitch, formant;
        bool link;
        double semitones;
    };
    const Case cases[] = {
        { "link with an octave up", 12.0f, 0.0f, true, 12.0 },
        { "formant +5", 0.0f, 5.0f, false, 5.0 },
        { "formant -5", 0.0f, -5.0f, false, -5.0 },
        { "link +12 against formant -12", 12.0f, -12.0f, true, 0.0 },
        { "octave up keeps the formants", 12.0f, 0.0f, false, 0.0 },
    };
    for (const auto& c : cases)
    {
        pax::Params p = transpose (c.pitch);
        p.formant = c.formant;
        p.link = c.link;
        const auto out = render (voice.samples, rate, p);
        const double shift = envelopeShiftSemitones (reference, measureEnvelope (out.left, rate, 14400, 91200));
        std::printf ("%-30s envelope moved %+.2f semitones\n", c.what, shift);
        EXPECT_NEAR (shift, c.semitones, 0.5) << c.what;
    }
}

TEST (EngineSound, LinkedOctaveAgainstFormantOctaveSkipsTheWarp)
{
    // Voiced grains then have an envelope ratio of exactly 1 and are added unwarped, as with
    // no formant setting at all. (Unvoiced grains, at the onset, still take formant -12, and
    // the loudness matching carries that difference for a while.)
    const double rate = 48000.0;
    const auto voice = makeVoice ({ VoiceSegment::steady (170.0, 2.0) }, rate);
    pax::Params linked = transpose (12.0f);
    linked.link = true;
    linked.formant = -12.0f;
    pax::Params warped = linked;
    warped.formant = -11.0f;
    const auto a = render (voice.samples, rate, linked);
    const auto b = render (voice.samples, rate, transpose (12.0f));
    const auto c = render (voice.samples, rate, warped);
    // What is left of the difference once a slowly moving gain is taken out, over short windows.
    auto residual = [&] (const std::vector<float>& x)
    {
        double worst = 0.0;
        for (size_t from = 48000; from + 1200 <= 91200; from += 1200)
        {
            double xb = 0.0, bb = 0.0;
            for (size_t i = from; i < from + 1200; ++i)
                xb += (double) x[i] * b.left[i], bb += (double) b.left[i] * b.left[i];
            double e = 0.0;
            for (size_t i = from; i < from + 1200; ++i)
                e += std::pow (x[i] - xb / bb * b.left[i], 2.0);
            worst = std::max (worst, std::sqrt (e / bb));
        }
        return worst;
    };
    const double diff = residual (a.left), warpDiff = residual (c.left);
    std::printf ("difference to the unwarped octave: %.1e when linked against formant -12, %.1e at formant -11\n", diff,
                 warpDiff);
    EXPECT_LT (diff, 3e-4);
    EXPECT_GT (warpDiff, 1e-2) << "a warp that is not skipped shows";
}

TEST (EngineSound, ReportedLatencyAlignsOutputWithInput)
{
    const double rate = 48000.0;
    const double hz = 210.0;
    const auto voice = makeVoice ({ VoiceSegment::slide (hz, 1.6 * hz, 1.5) }, rate);
    const std::vector<float> input (voice.samples.begin() + 24000, voice.samples.begin() + 48000);

    // render() removed the reported latency, so the voice sits 100 samples into a window that
    // starts 100 samples early: exactly for the dry signal, and for the resynthesised one too
    // (the first grain of a stretch is placed on its analysis mark, not up to half a period
    // away from it, which would comb-filter against the dry voice in a mix).
    auto delayOf = [&] (const pax::Params& p)
    {
        const auto out = render (voice.samples, rate, p);
        const std::vector<float> window (out.left.begin() + 23800, out.left.begin() + 48200);
        return measureDelay (input, window, 400) - 200;
    };
    pax::Params keep; // an unknown mode keeps every grain's pitch but still resynthesises
    keep.mode = static_cast<pax::Mode> (9);
    EXPECT_EQ (delayOf (pax::Params()), 0);
    const int processed = delayOf (keep);
    std::printf ("resynthesised voice at ratio 1: %+d samples against the reported latency\n", processed);
    EXPECT_LE (std::abs (processed), 1);

    // Neutral settings are the dry input itself, bit for bit.
    const auto dry = render (voice.samples, rate, pax::Params());
    for (size_t i = 0; i < voice.samples.size(); ++i)
        ASSERT_EQ (dry.left[i], voice.samples[i]) << i;
}

TEST (EngineSound, OutputDoesNotDependOnTheBlockSize)
{
    const double rate = 48000.0;
    const auto voice = makeVoice (
        { VoiceSegment::steady (180.0, 0.5), VoiceSegment::gap (0.15), VoiceSegment::vibrato (240.0, 0.7, 5.5, 60.0) },
        rate, { {}, 0.6f, 0.05f, 5 });
    pax::Params p;
    p.mode = pax::Mode::quantize;
    p.scale = 2;
    p.key = 9;
    p.retune = 0.3f;
    p.formant = 3.0f;
    p.link = true;
    p.pitch = 2.0f;
    p.tone = -0.3f;
    p.drive = 0.2f;
    p.mix = 0.8f;
    p.dbl = true;
    p.width = 0.6f;
    // Transposing down, a grain may wait for a later mark, for as long as the output allows.
    pax::Params down;
    down.pitch = -12.0f;
    down.formant = -1.0f;
    // Transposing up by an octave, a grain's hop reads the pitch track at its mark.
    pax::Params up;
    up.pitch = 12.0f;
    for (const auto& settings : { p, down, up })
    {
        const auto reference = render (voice.samples, rate, settings, 512, {}, true);
        // The last: the whole signal in one call.
        for (int block : { 1, 17, 4096, 1 << 20 })
        {
            const auto other = render (voice.samples, rate, settings, block, {}, true);
            double worst = 0.0;
            for (size_t i = 0; i < reference.left.size(); ++i)
                worst = std::max ({ worst, (double) std::abs (other.left[i] - reference.left[i]),
                                    (double) std::abs (other.right[i] - reference.right[i]) });
            EXPECT_LE (worst, 1e-6) << "block " << block << ", pitch " << settings.pitch;
        }
    }
}

// A block longer than the engine's piece is processed as its pieces would be one by one, each with
// the events that fall into it (offsets rebased): the output is the same to the bit.
TEST (EngineSound, ALongBlockIsProcessedAsItsPieces)
{
    const double rate = 48000.0;
    const auto voice = makeVoice ({ VoiceSegment::slide (150.0, 260.0, 1.2), VoiceSegment::gap (0.1),
                                    VoiceSegment::vibrato (200.0, 0.6, 5.0, 50.0) },
                                  rate);
    constexpr int piece = pax::Engine::kPieceLength;
    // Notes inside pieces, on a piece's first and last sample, past the block's end, and one
    // listed out of order (it counts from the piece the list has reached).
    const std::vector<pax::MidiEvent> events = { { 100, 60, true },           { piece - 1, 64, true },
                                                 { piece, 60, false },        { 3 * piece + 17, 67, true },
                                                 { 2 * piece + 5, 62, true }, { 5 * piece + 900, 64, false },
                                                 { 1 << 30, 67, false } };
    pax::Params p;
    p.mode = pax::Mode::midi;
    p.glide = 0.2f;
    p.formant = 2.0f;
    p.dbl = true;

    const int n = (int) voice.samples.size();
    ASSERT_GT (n, 6 * piece);
    std::vector<float> wholeL (voice.samples), wholeR (voice.samples);
    pax::Engine whole;
    whole.prepare (rate, n);
    whole.process (wholeL.data(), wholeR.data(), n, p, events.data(), (int) events.size());

    std::vector<float> piecesL (voice.samples), piecesR (voice.samples);
    pax::Engine pieces;
    pieces.prepare (rate, piece);
    size_t cursor = 0;
    for (int start = 0; start < n; start += piece)
    {
        const int len = std::min (piece, n - start);
        std::vector<pax::MidiEvent> own;
        while (cursor < events.size() && (start + len >= n || events[cursor].offset < start + len))
        {
            auto e = events[cursor++];
            e.offset -= start;
            own.push_back (e);
        }
        pieces.process (piecesL.data() + start, piecesR.data() + start, len, p, own.data(), (int) own.size());
    }

    EXPECT_EQ (whole.targetNote(), pieces.targetNote());
    for (int i = 0; i < n; ++i)
    {
        ASSERT_EQ (wholeL[(size_t) i], piecesL[(size_t) i]) << i;
        ASSERT_EQ (wholeR[(size_t) i], piecesR[(size_t) i]) << i;
    }
}

TEST (EngineSound, ProcessNeverAllocates)
{
    const double rate = 44100.0;
    const auto voice = makeVoice (
        { VoiceSegment::steady (160.0, 0.8), VoiceSegment::gap (0.1), VoiceSegment::slide (160.0, 320.0, 0.8) }, rate);
    pax::Engine engine;
    engine.prepare (rate, 512);
    std::vector<float> l (voice.samples), r (voice.samples);
    const pax::MidiEvent events[] = { { 3, 60, true }, { 100, 67, true }, { 200, 60, false } };
    paxtest::AllocationScope scope;
    int block = 0;
    for (size_t at = 0; at + 512 <= l.size(); at += 512, ++block)
    {
        pax::Params p;
        p.mode = (pax::Mode) (block % 4);
        p.formant = (float) (block % 5) - 2.0f;
        p.link = block % 2 == 0;
        p.dbl = block % 3 == 0;
        p.drive = 0.3f;
        p.tone = block % 2 == 0 ? -0.5f : 0.5f;
        engine.process (l.data() + at, block % 2 ? r.data() + at : nullptr, 512, p, events, 3);
    }
    EXPECT_EQ (scope.count(), 0);
}

TEST (EngineSound, AnySettingsAndInputGiveFiniteLimitedOutput)
{
    std::mt19937 rng (2024);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::max(),
                               -std::numeric_limits<float>::max(),
                               1e-30f,
                               0.0f,
                               1.0f,
                               -1.0f,
                               12.0f,
                               -24.0f,
                               0.5f };
    auto field = [&]
    {
        return rng() % 3 == 0 ? std::uniform_real_distribution<float> (-30.0f, 30.0f) (rng)
                              : specials[rng() % std::size (specials)];
    };
    const int32_t ints[] = { std::numeric_limits<int32_t>::min(), -1, 0, 1, 2, 3, 4, 7, 60, 127, 300,
                             std::numeric_limits<int32_t>::max() };
    auto anyInt = [&] { return ints[rng() % std::size (ints)]; };

    const double rate = 48000.0;
    const int length = 96000;
    const auto voice = makeVoice ({ VoiceSegment::steady (150.0, 1.0), VoiceSegment::slide (150.0, 600.0, 1.0) }, rate);
    const auto noise = whiteNoise (length, 1.0f, 99);
    std::vector<std::vector<float>> inputs = { silence (length),
                                               std::vector<float> ((size_t) length, 1.0f),
                                               std::vector<float> ((size_t) length, -0.7f),
                                               noise,
                                               impulse (length, 12345),
                                               voice.samples };
    for (auto& x : inputs)
        x.resize ((size_t) length);
    for (int i = 0; i < length; i += 4000)
        inputs[4][(size_t) i] = i % 8000 == 0 ? 1.0f : -1.0f;

    const float ceiling = pax::kOutputCeiling * (1.0f + 1e-6f);
    for (size_t which = 0; which < inputs.size(); ++which)
    {
        pax::Engine engine;
        engine.prepare (which % 2 ? 44100.0 : rate, 512);
        std::vector<float> l = inputs[which], r = inputs[which];
        const bool stereo = which % 3 != 1;
        pax::Params p;
        for (int at = 0; at < length;)
        {
            const int n = std::min (length - at, 1 + (int) (rng() % 700));
            if (rng() % 4 == 0)
            {
                p.mode = (pax::Mode) (anyInt() % 5);
                p.pitch = field(), p.fine = field(), p.formant = field(), p.retune = field(), p.glide = field();
                p.mix = field(), p.drive = field(), p.tone = field(), p.width = field(), p.output = field();
                p.key = anyInt(), p.scale = anyInt(), p.robotNote = anyInt();
                p.link = rng() % 2, p.dbl = rng() % 2;
            }
            pax::MidiEvent events[3];
            for (auto& e : events)
                e = { anyInt(), anyInt(), rng() % 2 == 0 };
            engine.process (l.data() + at, stereo ? r.data() + at : nullptr, n, p, events, (int) (rng() % 4));
            at += n;
        }
        for (int i = 0; i < length; ++i)
        {
            ASSERT_TRUE (std::isfinite (l[(size_t) i]) && std::abs (l[(size_t) i]) <= ceiling)
                << "input " << which << " sample " << i << " " << l[(size_t) i];
            if (stereo)
            {
                ASSERT_TRUE (std::isfinite (r[(size_t) i]) && std::abs (r[(size_t) i]) <= ceiling)
                    << "input " << which << " sample " << i << " " << r[(size_t) i];
            }
        }
    }
}

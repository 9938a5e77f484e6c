#include "Analysis.h"
#include "EngineRender.h"
#include "Measure.h"
#include "Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// Voices on which a detector reads the wrong octave or a harmonic, or reads nothing: a creaky
// onset (every other pulse weaker, so the waveform repeats only every two periods for a
// while), a note whose first formant sits on its third harmonic, and voices below the old
// 75 Hz floor. Each is checked on the output by an independent measure.

using namespace paxtest;

namespace
{
pax::Params transpose (float semitones, float cents = 0.0f)
{
    pax::Params p;
    p.pitch = semitones;
    p.fine = cents;
    return p;
}

struct Note
{
    double from, to; // seconds
};

// Three notes of 0.6 s with 0.25 s of silence before, between and after them.
const Note kNotes[] = { { 0.25, 0.85 }, { 1.10, 1.70 }, { 1.95, 2.55 } };

Voice creakyVowel (double hz, double rate)
{
    VoiceOptions o;
    o.formants = { { 800.0, 80.0 }, { 1200.0, 90.0 }, { 2600.0, 120.0 } };
    o.creakSeconds = 0.04;
    return makeVoice ({ VoiceSegment::gap (0.25), VoiceSegment::steady (hz, 0.6), VoiceSegment::gap (0.25),
                        VoiceSegment::steady (hz, 0.6), VoiceSegment::gap (0.25), VoiceSegment::steady (hz, 0.6),
                        VoiceSegment::gap (0.25) },
                      rate, o);
}

// Frames every 256 samples within [from, to) whose pitch is not within 25 cents of hz, and the
// frame that is worst. A frame holds at least three periods (and 1024 samples).
struct Misses
{
    int frames = 0, wrong = 0;
    double worstCents = 0.0, worstHz = 0.0, worstAt = 0.0;
};

Misses missesAgainst (const std::vector<float>& x, double rate, double hz, double from, double to)
{
    Misses m;
    constexpr int hop = 256;
    int length = 1024;
    while (length < 3.0 * rate / hz)
        length *= 2;
    const auto track =
        measurePitchTrack (x, rate, (int64_t) (from * rate), (int64_t) (to * rate), length, hop, 40.0, 1500.0);
    for (size_t i = 0; i < track.size(); ++i)
    {
        ++m.frames;
        const double c = track[i] > 0.0 ? std::abs (cents (track[i], hz)) : 2400.0;
        if (c > 25.0)
            ++m.wrong;
        if (c > m.worstCents)
            m.worstCents = c, m.worstHz = track[i], m.worstAt = from + (double) (i * hop) / rate;
    }
    return m;
}
} // namespace

// The creak lasts 40 ms, and its waveform repeats only every two periods. From two periods after
// it ends the detector must read the note's own period, and every output frame that starts
// past the switch (two periods, or the 15 ms a grain of the creak's doubled period may still
// reach into it) must read the shifted pitch: a reading taken during the onset is not held
// for the note.
TEST (PitchErrors, CreakyOnsetsAreShiftedFromTheirPitchOnEveryNote)
{
    struct Shift
    {
        float semitones, cents;
    };
    for (double rate : { 48000.0, 44100.0 })
    {
        for (double hz : { 150.0, 165.0, 180.0, 200.0, 250.0, 300.0 })
        {
            const auto voice = creakyVowel (hz, rate);
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, voice at " << hz << " Hz");
                pax::detail::Analysis analysis;
                analysis.prepare (pax::detail::deriveSizes (rate));
                for (size_t at = 0; at < voice.samples.size(); at += 512)
                {
                    analysis.push (voice.samples.data() + at, nullptr,
                                   (int) std::min<size_t> (512, voice.samples.size() - at));
                    analysis.placeMarks();
                }
                const auto& track = analysis.pitchTrack();
                for (const auto& note : kNotes)
                    for (int i = 0; i < track.size(); ++i)
                    {
                        const double t = (double) track[i].position / rate;
                        if (t < note.from + 0.04 + 2.0 / hz || t > note.to - 0.03)
                            continue;
                        EXPECT_TRUE (track[i].voiced) << t << " s";
                        EXPECT_NEAR (cents (rate / track[i].period, hz), 0.0, 10.0) << t << " s";
                    }
            }
            for (const auto s : { Shift{ 5.0f, 0.0f }, Shift{ 3.0f, 50.0f }, Shift{ -12.0f, 0.0f } })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, voice at " << hz << " Hz, shift " << s.semitones
                                                 << " st " << s.cents << " c");
                const auto out = renderAligned (voice.samples, rate, transpose (s.semitones, s.cents));
                const double expected = hz * std::exp2 ((s.semitones + s.cents / 100.0) / 12.0);
                for (const auto& note : kNotes)
                {
                    const auto m = missesAgainst (out, rate, expected, note.from + 0.04 + std::max (2.0 / hz, 0.015),
                                                  note.to - 0.03);
                    if (m.wrong > 0)
                        std::printf ("  %.0f Hz voice %.0f, %+g st %+g c, note at %.2f s: %d of %d frames off, worst "
                                     "%.0f Hz at %.3f s (expected %.1f)\n",
                                     rate, hz, s.semitones, s.cents, note.from, m.wrong, m.frames, m.worstHz, m.worstAt,
                                     expected);
                    EXPECT_EQ (m.wrong, 0) << "note at " << note.from << " s";
                }
            }
        }
    }
}

// A sung note whose first formant sits on its third harmonic: the period of a third is nearly
// as clean as the true one, and a detector that takes the first good dip reads three times
// the pitch. The output's strongest harmonic is then the second (on the formant), which fools
// a tracker, so the output is checked by its spectrum: its fundamental is where the shifted
// pitch says, about as strong as the input's own, and nothing lies half a harmonic off it.
TEST (PitchErrors, AFormantOnTheThirdHarmonicIsNotTakenForThePitch)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        for (double hz : { 180.0, 220.0, 260.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, voice at " << hz << " Hz");
            VoiceOptions o;
            o.formants = { { 3.0 * hz, 50.0 }, { 2600.0, 200.0 }, { 3400.0, 250.0 } };
            const auto voice = makeVoice (
                { VoiceSegment::gap (0.25), VoiceSegment::steady (hz, 1.0), VoiceSegment::gap (0.25) }, rate, o);
            const auto out = renderAligned (voice.samples, rate, transpose (5.0f));
            const double f = hz * std::exp2 (5.0 / 12.0);
            int wrong = 0, frames = 0;
            constexpr int length = 2048, hop = 512;
            for (auto at = (int64_t) (0.27 * rate); at + length < (int64_t) (1.22 * rate); at += hop)
            {
                ++frames;
                const LevelSpectrum in (voice.samples, rate, at, at + length), shifted (out, rate, at, at + length);
                const double fundamental = shifted.peakDb (f, 0.1 * f);
                const double between = std::max (shifted.peakDb (0.5 * f, 0.1 * f), shifted.peakDb (1.5 * f, 0.1 * f));
                const double own = in.peakDb (hz, 0.1 * hz);
                if (fundamental < between + 20.0 || fundamental < own - 10.0)
                {
                    ++wrong;
                    std::printf ("  %.0f Hz voice %.0f at %.3f s: fundamental %.1f dB (input's %.1f), half a "
                                 "harmonic off %.1f dB\n",
                                 rate, hz, (double) at / rate, fundamental, own, between);
                }
            }
            EXPECT_EQ (wrong, 0) << "of " << frames << " frames";
        }
    }
}

// A low voice (the sawtooth `sox -n -r 48000 synth 1.2 sawtooth 70 gain -8 lowpass 3000 gain -n -6
// fade 0.02 1.2 0.05` makes) moved up a fourth, and hard-tuned, and a sung voice above C6 (pulses
// through formants: a sawtooth this high aliases into a signal that repeats only every few
// periods) moved down and up: the shifted fundamental must be the strongest component of the
// output, and the input's own fundamental gone.
TEST (PitchErrors, VoicesAtBothEndsOfTheRangeAreShifted)
{
    struct Case
    {
        const char* what;
        double hz;
        pax::Params params;
        double expectedHz;
        bool sung = false;
    };
    auto tuned = []
    {
        pax::Params p = transpose (5.0f);
        p.mode = pax::Mode::quantize; // QUANTIZE, C major, instant
        p.key = 0;
        p.scale = 1;
        return p;
    };
    auto noteHz = [] (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); };
    const Case cases[] = {
        { "70 Hz up a fourth", 70.0, transpose (5.0f), 70.0 * std::exp2 (5.0 / 12.0) },
        { "65 Hz up a fourth", 65.0, transpose (5.0f), 65.0 * std::exp2 (5.0 / 12.0) },
        { "58 Hz up a fourth", 58.0, transpose (5.0f), 58.0 * std::exp2 (5.0 / 12.0) },
        { "55 Hz up a fourth", 55.0, transpose (5.0f), 55.0 * std::exp2 (5.0 / 12.0) },
        // 70 Hz + 5 semitones is note 42.35: G2. 65 Hz + 5 is 41.90: F2.
        { "70 Hz tuned", 70.0, tuned(), noteHz (43.0) },
        { "65 Hz tuned", 65.0, tuned(), noteHz (41.0) },
        { "1100 Hz down a fifth", 1100.0, transpose (-7.0f), 1100.0 * std::exp2 (-7.0 / 12.0), true },
        { "1100 Hz up a third", 1100.0, transpose (3.0f), 1100.0 * std::exp2 (3.0 / 12.0), true },
        { "1200 Hz down a fourth", 1200.0, transpose (-5.0f), 1200.0 * std::exp2 (-5.0 / 12.0), true },
    };
    for (double rate : { 48000.0, 44100.0 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << c.what);
            const auto input = c.sung ? makeVoice ({ VoiceSegment::steady (c.hz, 1.2) }, rate).samples
                                      : sawtooth (c.hz, rate, 1.2, 3000.0, -6.0, 0.02, 0.05);
            const auto out = renderAligned (input, rate, c.params);
            const auto from = (int64_t) (0.25 * rate), to = (int64_t) (1.1 * rate);
            const LevelSpectrum spectrum (out, rate, from, to);
            const double shifted = spectrum.peakDb (c.expectedHz, 1.5);
            const double original = spectrum.peakDb (c.hz, 1.5);
            double strongestHz = 0.0;
            const double strongest = spectrum.strongestDb (20.0, 5000.0, &strongestHz);
            std::printf (
                "  %.0f Hz, %-18s: %.1f Hz band %.1f dB, %.0f Hz band %.1f dB, strongest %.1f dB near %.0f Hz\n", rate,
                c.what, c.expectedHz, shifted, c.hz, original, strongest, strongestHz);
            if (c.sung)
            {
                // Through the formants the strongest partial may be a harmonic above the
                // fundamental; it must be one of the shifted voice's.
                const double harmonic = strongestHz / c.expectedHz;
                EXPECT_NEAR (harmonic, std::round (harmonic), 0.02);
                EXPECT_GT (shifted, strongest - 10.0);
            }
            else
            {
                EXPECT_GT (shifted, strongest - 0.5);
            }
            EXPECT_LT (original, shifted - 40.0);
        }
    }
}

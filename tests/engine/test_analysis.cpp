#include "Analysis.h"
#include "EngineRender.h"
#include "Kernels.h"
#include "Measure.h"
#include "Signals.h"
#include "Sizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using pax::detail::Analysis;
using pax::detail::PitchMark;
using pax::detail::PitchTrackEntry;
using paxtest::cents;
using paxtest::LevelSpectrum;
using paxtest::makeVoice;
using paxtest::measurePitchTrack;
using paxtest::renderAligned;
using paxtest::sawtooth;
using paxtest::Voice;
using paxtest::VoiceOptions;
using paxtest::VoiceSegment;

namespace
{
// Everything the analysis produced for one signal (the rings are large enough to hold it all).
struct Analysed
{
    pax::detail::Sizes sizes;
    std::vector<PitchTrackEntry> track;
    std::vector<PitchMark> marks;

    std::vector<PitchTrackEntry> voicedEntries() const
    {
        std::vector<PitchTrackEntry> v;
        std::copy_if (track.begin(), track.end(), std::back_inserter (v), [] (const auto& e) { return e.voiced; });
        return v;
    }
};

Analysed analyse (const std::vector<float>& signal, double rate, int block = 512)
{
    Analysed out;
    out.sizes = pax::detail::deriveSizes (rate);
    Analysis a;
    a.prepare (out.sizes);
    for (size_t at = 0; at < signal.size(); at += (size_t) block)
    {
        for (size_t i = at; i < std::min (signal.size(), at + (size_t) block); ++i)
            a.push (signal[i], signal[i]);
        a.placeMarks();
    }
    for (int i = 0; i < a.pitchTrack().size(); ++i)
        out.track.push_back (a.pitchTrack()[i]);
    for (int i = 0; i < a.pitchMarks().size(); ++i)
        out.marks.push_back (a.pitchMarks()[i]);
    return out;
}

double median (std::vector<double> v)
{
    if (v.empty())
        return 1e9;
    std::sort (v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

// A period of a whole number of samples, and periods with a fraction: a mark that lost the
// fraction of the one before it would walk through the cycle by that fraction every period,
// cutting the grains at an ever different point of the waveform.
TEST (PitchAnalysis, SteadySineGivesItsPeriodAndMarksLockedToOnePhase)
{
    for (const double period : { 240.0, 240.4, 183.47, 100.6 })
    {
        SCOPED_TRACE (period);
        const auto signal = paxtest::sine (48000.0 / period, 48000.0, 48000);
        const auto result = analyse (signal, 48000.0);

        // Once the peak follower has seen the signal every entry is voiced at the period.
        ASSERT_GT (result.track.size(), 200u);
        for (size_t i = 3; i < result.track.size(); ++i)
        {
            EXPECT_TRUE (result.track[i].voiced) << i;
            EXPECT_NEAR (result.track[i].period, period, 0.002 * period) << i;
        }

        std::vector<PitchMark> voiced;
        std::copy_if (result.marks.begin(), result.marks.end(), std::back_inserter (voiced),
                      [] (const auto& m) { return m.voiced; });
        ASSERT_GT (voiced.size(), 150u);
        // The first few marks settle while the analysis filters start up.
        auto phase = [period] (double position)
        {
            const double cycles = position / period;
            return (cycles - std::floor (cycles)) * period;
        };
        // The match between periods is refined to a fraction of a sample by a parabola, which is
        // off by a few hundredths where the period has a fraction; the phase bounds any build-up.
        const double phase0 = phase (voiced[8].position);
        const double spacingTolerance = period == std::round (period) ? 0.05 : 0.08;
        for (size_t i = 8; i < voiced.size(); ++i)
        {
            EXPECT_NEAR (voiced[i].position - voiced[i - 1].position, period, spacingTolerance) << i;
            const double drift = phase (voiced[i].position) - phase0;
            EXPECT_NEAR (drift - period * std::round (drift / period), 0.0, 0.1) << i;
            EXPECT_NEAR (voiced[i].period, period, spacingTolerance) << i;
        }
    }
}

TEST (PitchAnalysis, TracksAVoiceWithVibratoAndSlideWithinFiveCents)
{
    using paxtest::VoiceSegment;
    const std::vector<VoiceSegment> contour{ VoiceSegment::steady (220.0, 0.4),
                                             VoiceSegment::vibrato (220.0, 1.0, 5.5, 50.0),
                                             VoiceSegment::slide (220.0, 330.0, 0.5),
                                             VoiceSegment::gap (0.25),
                                             VoiceSegment::vibrato (130.0, 0.8, 4.5, 35.0),
                                             VoiceSegment::slide (130.0, 98.0, 0.4) };
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const auto voice = paxtest::makeVoice (contour, rate);
        const auto result = analyse (voice.samples, rate);
        const double span = 0.5 * result.sizes.detectWindow * result.sizes.decimation;

        std::vector<double> errors;
        int framesInVoice = 0;
        for (const auto& e : result.track)
        {
            if (!voice.voicedThroughout ((double) e.position - span, (double) e.position + span))
                continue;
            ++framesInVoice;
            if (e.voiced)
                errors.push_back (std::abs (paxtest::cents (rate / e.period, voice.pitchAt ((double) e.position))));
        }
        const double medianCents = median (errors);
        std::printf ("  %.0f Hz: %zu of %d frames voiced, median error %.2f cents\n", rate, errors.size(),
                     framesInVoice, medianCents);
        EXPECT_LT (medianCents, 5.0);
        EXPECT_GT ((double) errors.size(), 0.95 * framesInVoice);
    }
}

TEST (PitchAnalysis, SilenceAndNoiseAreUnvoicedWithMarksEveryDefaultPeriod)
{
    for (bool noise : { false, true })
    {
        SCOPED_TRACE (noise ? "white noise" : "silence");
        const auto signal = noise ? paxtest::whiteNoise (48000, 0.3f) : paxtest::silence (48000);
        const auto result = analyse (signal, 48000.0);
        ASSERT_GT (result.track.size(), 200u);
        EXPECT_TRUE (result.voicedEntries().empty());

        ASSERT_GT (result.marks.size(), 180u);
        double previous = 0.0;
        for (const auto& m : result.marks)
        {
            EXPECT_FALSE (m.voiced);
            EXPECT_NEAR (m.position - previous, 240.0, 1e-6);
            EXPECT_EQ (m.period, 240.0f);
            previous = m.position;
        }
    }
}

// A voice that leaps an octave (here a phase-continuous 200 Hz then 400 Hz sine, where both
// periods fit the new note equally well) is followed to the new octave within a few frames,
// not held an octave low for the rest of the note.
TEST (PitchAnalysis, AnExactOctaveJumpIsFollowedWithinAFewFrames)
{
    std::vector<float> signal;
    double phase = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        signal.push_back (0.5f * (float) std::sin (phase));
        phase += 6.283185307179586 * (n < 24000 ? 200.0 : 400.0) / 48000.0;
    }
    const auto result = analyse (signal, 48000.0);
    const double span = 0.5 * result.sizes.detectWindow * result.sizes.decimation;
    int before = 0, after = 0;
    int64_t firstAtNewOctave = -1;
    for (const auto& e : result.track)
    {
        if (e.position + span < 24000 && e.position > 2000)
        {
            ++before;
            EXPECT_NEAR (e.period, 240.0f, 0.5f) << e.position;
        }
        if (e.position - span > 24000)
        {
            ++after;
            EXPECT_TRUE (e.voiced) << e.position;
            if (std::abs (e.period - 120.0f) < 0.5f)
            {
                if (firstAtNewOctave < 0)
                    firstAtNewOctave = e.position;
            }
            else
            {
                EXPECT_LT (firstAtNewOctave, 0) << "back off the new octave at " << e.position;
            }
        }
    }
    EXPECT_GT (before, 100);
    EXPECT_GT (after, 100);
    // Within 10 ms of the first frame that holds only the new note.
    ASSERT_GE (firstAtNewOctave, 0);
    EXPECT_LT ((double) firstAtNewOctave - span - 24000.0, 480.0);
}

TEST (PitchAnalysis, ANoteWhoseFirstFrameDoublesThePeriodIsTrackedAtItsOwnOctave)
{
    // At these pitches the first frame of an abrupt onset settles on twice the period; the
    // octave protection must not keep that octave for the rest of the note.
    using paxtest::VoiceSegment;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double hz : { 188.0, 200.0, 212.0, 270.0, 285.0, 406.0 })
        {
            for (double lead : { 0.0, 0.1 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, voice at " << hz << " Hz after " << lead << " s");
                std::vector<VoiceSegment> contour{ VoiceSegment::gap (lead), VoiceSegment::steady (hz, 0.3) };
                const auto result = analyse (paxtest::makeVoice (contour, rate).samples, rate);
                const auto voiced = result.voicedEntries();
                ASSERT_GT (voiced.size(), 40u);
                for (size_t i = 2; i < voiced.size(); ++i)
                    ASSERT_NEAR (paxtest::cents (rate / voiced[i].period, hz), 0.0, 10.0) << i;
            }
        }
    }
}

TEST (PitchAnalysis, PitchesFrom55HzTo1250HzAreReadAndNoneBeyond)
{
    // 55 Hz (A1) and 1250 Hz are in range at every rate; a period above 1.05 * rate / 55 never
    // is voiced, nor one below rate / 1250.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double hz : { 55.0, 61.7, 80.0, 1100.0, 1250.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, sine at " << hz << " Hz");
            const auto voiced = analyse (paxtest::sine (hz, rate, (int) rate), rate).voicedEntries();
            ASSERT_GT (voiced.size(), 150u);
            for (size_t i = 2; i < voiced.size(); ++i)
                EXPECT_NEAR (voiced[i].period, rate / hz, 0.002 * rate / hz) << i;
        }
        int outside = 0;
        for (double hz : { 35.0, 45.0, 50.0, 1400.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, sine at " << hz << " Hz");
            const auto track = analyse (paxtest::sine (hz, rate, (int) rate), rate).track;
            // From the third entry on: the first frames hold the silence before the signal.
            for (size_t i = 2; i < track.size(); ++i)
            {
                const auto& e = track[i];
                if (e.period > 1.05 * rate / 55.0 || e.period < rate / 1250.0)
                {
                    ++outside;
                    EXPECT_FALSE (e.voiced) << e.period;
                }
                EXPECT_FALSE (e.voiced && std::abs (paxtest::cents (rate / e.period, hz)) > 50.0
                              && std::abs (paxtest::cents (rate / e.period, 2.0 * hz)) > 50.0)
                    << e.period;
            }
        }
        EXPECT_GT (outside, 0);
    }
}

TEST (PitchAnalysis, NothingHappensBeforeTheFirstFullWindow)
{
    const auto sizes = pax::detail::deriveSizes (48000.0);
    Analysis a;
    a.prepare (sizes);
    const auto signal = paxtest::sine (200.0, 48000.0, 4000);
    const int firstDetection = sizes.detectWindow * sizes.decimation;
    for (int i = 0; i < firstDetection - 1; ++i)
        a.push (signal[(size_t) i], signal[(size_t) i]);
    a.placeMarks();
    EXPECT_TRUE (a.pitchTrack().empty());
    EXPECT_TRUE (a.pitchMarks().empty());
    // The first frame is read once the window is full; its entry joins the track when the
    // frames it looks ahead to have followed (at most Analysis::maxLookAhead hops), and belongs
    // to the middle of the window.
    const int hop = sizes.detectHop * sizes.decimation;
    int pushed = firstDetection - 1;
    while (a.pitchTrack().empty() && pushed < firstDetection + (Analysis::maxLookAhead + 1) * hop)
    {
        a.push (signal[(size_t) pushed], signal[(size_t) pushed]);
        ++pushed;
    }
    ASSERT_EQ (a.pitchTrack().size(), 1);
    EXPECT_EQ ((pushed - firstDetection) % hop, 0);
    EXPECT_NEAR ((double) a.pitchTrack()[0].position, 0.5 * sizes.detectWindow * sizes.decimation, sizes.decimation);
}

// The detector's difference curve is the same to the bit whichever code computes it (the vector
// code where the processor has it), and within float rounding of the sums taken in double.
TEST (PitchAnalysis, DifferenceCurveIsTheSameByVectorAndPortableCode)
{
    std::mt19937 random (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    for (const auto& sizes :
         { pax::detail::deriveSizes (48000.0), pax::detail::deriveSizes (44100.0), pax::detail::deriveSizes (8000.0) })
    {
        const int maxLag = sizes.maxLag, len = sizes.detectWindow - maxLag, base = maxLag / 2;
        std::vector<float> frame ((size_t) sizes.detectWindow);
        for (auto& x : frame)
            x = uniform (random);
        std::vector<float> fast ((size_t) maxLag), portable ((size_t) maxLag);
        pax::detail::symmetricDifferences (frame.data(), base, len, maxLag, fast.data());
        pax::detail::symmetricDifferencesPortable (frame.data(), base, len, maxLag, portable.data());
        EXPECT_EQ (std::memcmp (fast.data(), portable.data(), fast.size() * sizeof (float)), 0) << maxLag;
        for (int t = 1; t <= maxLag; ++t)
        {
            double exact = 0.0;
            for (int j = 0; j < len; ++j)
            {
                const double d = (double) frame[(size_t) (base - t / 2 + j)] - frame[(size_t) (base - t / 2 + j + t)];
                exact += d * d;
            }
            EXPECT_NEAR (portable[(size_t) t - 1], exact, 1e-5 * exact) << t;
        }
    }
}

// A shift up by less than an octave puts the new fundamental between the input's first two
// harmonics, where a grain's spectrum holds something of both, with the phases they have where
// the grain is cut. Cut where those phases oppose, the new fundamental cancels: a sung A4 whose
// first formant sits on its third harmonic came out of a shift up a fourth with its fundamental
// 15 to 20 dB under its neighbours' level, and was heard and read an octave high for 75 ms.
// Over 64 phase pairs of the second and third harmonics at two rates, the fundamental fell more
// than 6 dB under the input's envelope in 9 of the 128 cases (down to 28 dB under it) while a
// voiced stretch's marks started on the strongest peak of the band-limited input; with the
// stretch starting where the first two harmonics are in phase, in 1 (44.1 kHz, phases 2.36 and
// 3.14 rad: 17 dB under), which the test still allows.

namespace
{
// A steady tone on A4's neighbour (480 Hz) whose third harmonic is strongest, its second and
// third harmonics at the given phases against the first, faded in after a silence (so a voiced
// stretch starts on it).
std::vector<float> tone (double rate, double secondPhase, double thirdPhase)
{
    const double f0 = 480.0, pi = 3.141592653589793;
    const double levels[] = { -20.0, -12.0, -6.0, -25.0, -30.0, -35.0 };
    const double phases[] = { 0.0, secondPhase, thirdPhase, 2.1, 0.4, 2.9 };
    const int n = (int) (1.2 * rate), start = (int) (0.2 * rate), fade = (int) (0.02 * rate);
    std::vector<float> x ((size_t) n, 0.0f);
    for (int i = start; i < n; ++i)
    {
        const double t = (double) (i - start) / rate;
        const double in = std::min (1.0, (double) (i - start) / fade);
        double v = 0.0;
        for (int k = 0; k < 6; ++k)
            v += std::pow (10.0, levels[k] / 20.0) * std::cos (2.0 * pi * (k + 1) * f0 * t + phases[k]);
        x[(size_t) i] = (float) (in * v);
    }
    return x;
}
} // namespace

TEST (PitchAnalysis, MarksLetAFourthUpKeepTheFundamentalWhateverTheHarmonicsPhases)
{
    int lost = 0, cases = 0;
    for (double rate : { 48000.0, 44100.0 })
        for (int step = 0; step < 64; ++step)
        {
            const double phase = 6.283185307179586 * (step % 8) / 8.0;
            const double third = 6.283185307179586 * (step / 8) / 8.0;
            const auto in = tone (rate, phase, third);
            pax::Params p;
            p.pitch = 5.0f;
            const auto out = renderAligned (in, rate, p);
            const auto from = (int64_t) (0.5 * rate), to = (int64_t) (1.1 * rate);
            const LevelSpectrum before (in, rate, from, to), after (out, rate, from, to);
            const double ratio = std::pow (2.0, 5.0 / 12.0), f0 = 480.0;
            // The input's envelope where the new fundamental lands, between its first two harmonics.
            const double h1 = before.peakDb (f0, 20.0), h2 = before.peakDb (2.0 * f0, 20.0);
            const double envelope = h1 + (h2 - h1) * (ratio - 1.0);
            const double fundamental = after.peakDb (ratio * f0, 20.0);
            std::printf ("%.0f Hz, harmonics 2 and 3 at %.2f and %.2f rad: input %.1f / %.1f dB, envelope at the "
                         "new fundamental %.1f dB, output %.1f dB\n",
                         rate, phase, third, h1, h2, envelope, fundamental);
            ++cases;
            lost += fundamental < envelope - 6.0 ? 1 : 0;
        }
    EXPECT_LE (lost, 1) << "of " << cases
                        << " phase pairs, the fundamental came out more than 6 dB under the "
                           "input's envelope";
}

// Voices on which a detector reads the wrong octave or a harmonic, or reads nothing: a creaky
// onset (every other pulse weaker, so the waveform repeats only every two periods for a
// while), a note whose first formant sits on its third harmonic, and voices below the old
// 75 Hz floor. Each is checked on the output by an independent measure.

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
TEST (PitchAnalysis, CreakyOnsetsAreShiftedFromTheirPitchOnEveryNote)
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

namespace
{
// The signal through a second-order Butterworth section twice (a fourth-order slope, as a
// telephone line's band edges or a microphone's low cut): high-pass when `high`, else low-pass.
void butterworthTwice (std::vector<float>& x, double rate, double hz, bool high)
{
    const double w = 2.0 * 3.14159265358979323846 * hz / rate, alpha = std::sin (w) / std::sqrt (2.0), c = std::cos (w);
    const double b0 = high ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0, b1 = high ? -(1.0 + c) : 1.0 - c, a0 = 1.0 + alpha;
    for (int pass = 0; pass < 2; ++pass)
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
        for (auto& v : x)
        {
            const double y = (b0 * v + b1 * x1 + b0 * x2 + 2.0 * c * y1 - (1.0 - alpha) * y2) / a0;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = (float) y;
        }
    }
}
// The frames of a track whose reading lies more than 25 cents off the voice's own pitch, of
// those well inside its voiced stretches; each miss is printed after the label.
struct TrackMisses
{
    int frames = 0, wrong = 0;
};

TrackMisses trackMisses (const Analysed& analysed, const paxtest::Voice& voice, double rate, const std::string& label)
{
    TrackMisses m;
    for (const auto& e : analysed.track)
    {
        const double at = (double) e.position;
        if (!voice.voicedThroughout (at - 0.03 * rate, at + 0.03 * rate))
            continue;
        ++m.frames;
        const double c = e.voiced ? cents (rate / e.period, voice.pitchAt (at)) : 2400.0;
        if (std::abs (c) > 25.0)
        {
            ++m.wrong;
            std::printf ("  %s: %.3f s read %.1f Hz (%s) for %.1f Hz\n", label.c_str(), at / rate,
                         e.voiced ? rate / e.period : 0.0, e.voiced ? "voiced" : "unvoiced", voice.pitchAt (at));
        }
    }
    return m;
}
} // namespace

// A low male vowel whose first two formants sit on even harmonics (an "oo" with the first on
// the second harmonic and the second on the sixth or eighth): its waveform nearly repeats every
// half period, so the dip at half the period is fair (about 0.2) while the true one is nearly
// perfect. Such a vowel must be read at its own pitch from its onset on, on a steady note and on
// a glide, and shifted from it; a detector that favours the shorter of two periods by a fixed
// margin reads it an octave high for whole notes.
TEST (PitchAnalysis, AVowelWithStrongEvenHarmonicsIsReadAtItsOwnPitch)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        for (double hz : { 125.0, 135.0, 150.0, 165.0 })
        {
            for (double second : { 6.0, 8.0 })
            {
                SCOPED_TRACE (testing::Message()
                              << rate << " Hz, voice at " << hz << " Hz, second formant on harmonic " << second);
                VoiceOptions o;
                o.formants = { { 2.0 * hz, 60.0 }, { second * hz, 80.0 }, { 2500.0, 150.0 } };
                const auto voice =
                    makeVoice ({ VoiceSegment::gap (0.25), VoiceSegment::steady (hz, 0.6), VoiceSegment::gap (0.25),
                                 VoiceSegment::slide (hz, 1.12 * hz, 0.6), VoiceSegment::gap (0.25) },
                               rate, o);
                const auto analysed = analyse (voice.samples, rate);
                char label[64];
                std::snprintf (label, sizeof label, "%.0f Hz voice %.0f, F2 on H%.0f", rate, hz, second);
                const auto [frames, wrong] = trackMisses (analysed, voice, rate, label);
                EXPECT_GT (frames, 200);
                EXPECT_EQ (wrong, 0) << "of " << frames << " track frames";

                const auto out = renderAligned (voice.samples, rate, transpose (5.0f));
                const double expected = hz * std::exp2 (5.0 / 12.0);
                const auto m = missesAgainst (out, rate, expected, kNotes[0].from + 0.04, kNotes[0].to - 0.03);
                EXPECT_EQ (m.wrong, 0) << "of " << m.frames << " output frames at +5, worst " << m.worstHz << " Hz at "
                                       << m.worstAt << " s";
            }
        }
    }
}

// A male voice through a telephone band (300-3400 Hz, fourth-order edges): its fundamental and
// second harmonic are 20-40 dB down, so its waveform nearly repeats every third or fourth of its
// period, at the harmonic its first formant lifts, and every multiple of that short period is a
// fair dip while only the voice's own is nearly perfect. Vowels and a glide with some jitter must
// be read at their own pitch, not at three or four times it.
TEST (PitchAnalysis, AVoiceWithoutItsFundamentalIsReadAtItsOwnPitch)
{
    for (double rate : { 48000.0, 44100.0 })
    {
        for (double hz : { 100.0, 110.0, 120.0, 125.0, 130.0, 140.0 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, voice at " << hz << " Hz");
            VoiceOptions o;
            o.formants = { { 500.0, 50.0 }, { 1500.0, 120.0 }, { 2500.0, 160.0 } };
            o.jitterSamples = 0.005 * rate / hz; // half a percent of the period
            auto voice =
                makeVoice ({ VoiceSegment::gap (0.25), VoiceSegment::steady (hz, 0.6), VoiceSegment::gap (0.25),
                             VoiceSegment::slide (hz, hz * 1.4, 0.6), VoiceSegment::gap (0.25) },
                           rate, o);
            butterworthTwice (voice.samples, rate, 300.0, true);
            butterworthTwice (voice.samples, rate, 3400.0, false);
            const auto analysed = analyse (voice.samples, rate);
            char label[64];
            std::snprintf (label, sizeof label, "%.0f Hz voice %.0f", rate, hz);
            const auto [frames, wrong] = trackMisses (analysed, voice, rate, label);
            EXPECT_GT (frames, 200);
            EXPECT_EQ (wrong, 0) << "of " << frames << " track frames";
        }
    }
}

// A sung note whose first formant sits on its third harmonic: the period of a third is nearly
// as clean as the true one, and a detector that takes the first good dip reads three times
// the pitch. The output's strongest harmonic is then the second (on the formant), which fools
// a tracker, so the output is checked by its spectrum: its fundamental is where the shifted
// pitch says, about as strong as the input's own, and nothing lies half a harmonic off it.
TEST (PitchAnalysis, AFormantOnTheThirdHarmonicIsNotTakenForThePitch)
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
TEST (PitchAnalysis, VoicesAtBothEndsOfTheRangeAreShifted)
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
        p.mode = pax::Mode::quantize; // C major, instant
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

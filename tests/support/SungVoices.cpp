/*
 * Renders sung phrases by additive synthesis and lists the notes they contain. A melody is a list
 * of segments; renderVoice first expands it into per-sample pitch, formants and voicing level,
 * then sums harmonics weighted by the vocal tract's gain, fills the breaths with faint noise and
 * normalises the result. The pitch written to the clip is the one that drove the oscillator, so it
 * is exact by construction. sungNotes walks the same segments with the same rounding to whole
 * samples, which keeps its note times aligned with the rendered audio.
 */
#include "SungVoices.h"

#include "Signals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace race
{
namespace
{
    constexpr double kPi = 3.14159265358979323846;

    struct FormantSet
    {
        double hz[4];
        double bw[4];
    };

    // Average vowel formants of adult speakers (Peterson and Barney style figures).
    FormantSet formantsOf (Vowel v, bool female)
    {
        // Rows follow the order of the Vowel enum (a, e, i, o, u), because the enum value is the
        // index. Reordering the enum without these two tables would swap vowels.
        static const double male[5][4] = {
            { 730, 1090, 2440, 3400 }, { 530, 1840, 2480, 3500 }, { 270, 2290, 3010, 3500 },
            { 570, 840, 2410, 3300 },  { 300, 870, 2240, 3300 },
        };
        static const double fem[5][4] = {
            { 850, 1220, 2810, 3800 }, { 610, 2330, 2990, 4000 }, { 310, 2790, 3310, 4200 },
            { 590, 920, 2710, 3700 },  { 370, 950, 2670, 3700 },
        };
        const auto& f = female ? fem[(int) v] : male[(int) v];
        FormantSet s{};
        for (int i = 0; i < 4; ++i)
        {
            s.hz[i] = f[i];
            s.bw[i] = (female ? 1.15 : 1.0) * (i == 0 ? 80.0 : i == 1 ? 100.0 : i == 2 ? 120.0 : 175.0);
        }
        return s;
    }

    // Magnitude of a cascade of second-order resonances, unity at 0 Hz.
    double tract (const FormantSet& s, double hz)
    {
        // At a formant's own centre a is 0 and b is bandwidth / centre, so that stage's gain is
        // centre / bandwidth: for the male /a/, 730 / 80, or about 9.1. Centres must not be zero.
        double g = 1.0;
        for (int i = 0; i < 4; ++i)
        {
            const double r = hz / s.hz[i];
            const double a = 1.0 - r * r;
            const double b = hz * s.bw[i] / (s.hz[i] * s.hz[i]);
            g /= std::sqrt (a * a + b * b);
        }
        return g;
    }

    // The state starts from a fixed value and wraps modulo 2^32, so every render gets the same
    // noise. The top 24 bits map to -1 up to just below 1.
    struct Noise
    {
        uint32_t state = 12345;
        float next()
        {
            state = state * 1664525u + 1013904223u;
            return (float) ((state >> 8) * (1.0 / 8388608.0) - 1.0);
        }
    };
} // namespace

// Note 69 is 440 Hz and 12 notes make an octave, so note 48 gives about 130.8 Hz. The inverse
// below needs a frequency above 0.
double noteToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }
double hzToNote (double hz) { return 69.0 + 12.0 * std::log2 (hz / 440.0); }

Clip renderVoice (const std::string& name, const std::vector<Segment>& melody, bool female, double rate, double shift,
                  double formantScale, const std::vector<double>* sungHz)
{
    Clip clip;
    clip.name = name;
    clip.rate = rate;

    // Per-sample contour: note, voicing level (20 ms ramps at breath edges) and formants
    // (interpolated over 90 ms after a vowel change).
    std::vector<double> note;
    std::vector<float> level;
    std::vector<FormantSet> tractAt;
    const int ramp = (int) (0.02 * rate);
    const int morph = (int) (0.09 * rate);
    double vibDepth = 0.0, vibPhase = 0.0;
    auto vowelAt = [&] (Vowel v)
    {
        auto s = formantsOf (v, female);
        for (int k = 0; k < 4; ++k)
        {
            // Scaling centre and bandwidth by the same factor keeps their ratio, so each resonance
            // moves in frequency without changing its peak gain.
            s.hz[k] *= formantScale;
            s.bw[k] *= formantScale;
        }
        return s;
    };
    FormantSet current = vowelAt (melody.empty() ? Vowel::a : melody.front().vowel);
    for (const auto& seg : melody)
    {
        const int n = (int) std::lround (seg.seconds * rate);
        const bool gap = seg.startNote <= 0.0;
        const FormantSet from = current, to = vowelAt (seg.vowel);
        for (int i = 0; i < n; ++i)
        {
            const double x = n > 1 ? (double) i / (double) (n - 1) : 0.0;
            // The vibrato depth follows its target with an 80 ms time constant and carries over
            // between segments, so vibrato fades in and out without a pitch jump. The phase below
            // keeps turning at 5.5 Hz where a segment names no rate, so leftover depth still
            // swings as it dies away.
            vibDepth += ((gap ? 0.0 : seg.vibratoCents) - vibDepth) * (1.0 - std::exp (-1.0 / (0.08 * rate)));
            vibPhase += 2.0 * kPi * (seg.vibratoHz > 0.0 ? seg.vibratoHz : 5.5) / rate;
            if (gap)
            {
                // A note of 0 or below marks a gap for all the later passes, so shifted notes must
                // stay above 0 to be voiced.
                note.push_back (0.0);
            }
            else if (sungHz != nullptr && note.size() < sungHz->size() && (*sungHz)[note.size()] > 0.0)
            {
                // note.size() is the index of the sample about to be added. The given pitch is
                // used as it is, without shift or vibrato.
                note.push_back (hzToNote ((*sungHz)[note.size()]));
            }
            else
            {
                const double base = seg.startNote + (seg.endNote - seg.startNote) * x + shift;
                // vibDepth is in cents and notes are in semitones, hence 0.01: a depth of 35
                // swings the note by 0.35.
                note.push_back (base + 0.01 * vibDepth * std::sin (vibPhase));
            }
            const double m = std::min (1.0, (double) i / (double) morph);
            FormantSet s{};
            for (int k = 0; k < 4; ++k)
            {
                // Centres move geometrically, in equal musical steps: half-way from the male /a/
                // to /e/ the first formant is sqrt (730 * 530), about 622 Hz. Bandwidths move
                // linearly.
                s.hz[k] = from.hz[k] * std::pow (to.hz[k] / from.hz[k], m);
                s.bw[k] = from.bw[k] + (to.bw[k] - from.bw[k]) * m;
            }
            // The next segment starts from the formants actually reached, so a segment shorter
            // than the 90 ms move causes no jump.
            if (i == n - 1)
                current = s;
            tractAt.push_back (s);
            level.push_back (0.0f);
        }
    }

    const int total = (int) note.size();
    // Voicing level: 1 inside voiced stretches, raised-cosine ramps of 20 ms at their edges.
    for (int i = 0; i < total;)
    {
        if (note[i] <= 0.0)
        {
            ++i;
            continue;
        }
        // A voiced stretch may span many segments. Only its outer edges are ramped, so legato note
        // changes keep full level.
        int j = i;
        while (j < total && note[j] > 0.0)
            ++j;
        const int len = j - i;
        // Half the stretch is the limit, so the two ramps of a short one cannot overlap. With a
        // length of 1, r is 0 and neither division by r is reached.
        const int r = std::min (ramp, len / 2);
        for (int k = 0; k < len; ++k)
        {
            double g = 1.0;
            if (k < r)
                g = 0.5 - 0.5 * std::cos (kPi * k / r);
            else if (k >= len - r)
                g = 0.5 - 0.5 * std::cos (kPi * (len - 1 - k) / r);
            level[i + k] = (float) g;
        }
        i = j;
    }

    clip.samples.assign (total, 0.0f);
    clip.f0.assign (total, 0.0);
    const int update = 16;
    std::vector<double> amp;
    double phase = 0.0;
    Noise noise;
    float breathLp = 0.0f, breathBp = 0.0f;
    for (int i = 0; i < total; ++i)
    {
        if (note[i] > 0.0)
        {
            const double f = noteToHz (note[i]);
            clip.f0[i] = f;
            // Phase accumulates sample by sample, so a changing pitch bends the waveform without
            // clicks. It is not reset in gaps.
            phase += 2.0 * kPi * f / rate;
            if (phase > 2.0 * kPi)
                phase -= 2.0 * kPi;
            const int harmonics = (int) std::floor (0.45 * rate / f);
            // The gains are costly, so they are refreshed every 16 samples. A changed harmonic
            // count forces a refresh at once, since the sum below reads that many entries of amp.
            if (i % update == 0 || (int) amp.size() != harmonics)
            {
                amp.assign (harmonics, 0.0);
                for (int k = 1; k <= harmonics; ++k)
                {
                    const double hz = k * f;
                    // Glottal tilt about -6 dB per octave, a gentle extra roll-off above 4 kHz,
                    // and a fade of the last harmonics so none appears or vanishes abruptly.
                    double a = 1.0 / k / std::sqrt (1.0 + std::pow (hz / 4000.0, 2.0));
                    a *= tract (tractAt[i], hz);
                    // At 48 kHz the fade runs from 1 at 19200 Hz to 0 at 21600 Hz.
                    const double edge = (0.45 * rate - hz) / (0.05 * rate);
                    a *= std::clamp (edge, 0.0, 1.0);
                    amp[k - 1] = a;
                }
            }
            // sin(k phase) by the Chebyshev recurrence.
            const double c = std::cos (phase);
            // s1 holds the sine of the current harmonic and s0 that of the one before, starting
            // with sin (0) = 0. One sine and one cosine per sample thus serve every harmonic.
            double s1 = std::sin (phase), s0 = 0.0, sum = 0.0;
            for (int k = 0; k < harmonics; ++k)
            {
                sum += amp[k] * s1;
                const double s2 = 2.0 * c * s1 - s0;
                s0 = s1;
                s1 = s2;
            }
            clip.samples[i] = (float) (sum * level[i]);
        }
        // Breath noise in the gaps, band-passed around 1.5 kHz, about 40 dB below the voice.
        const float w = noise.next();
        // The difference of a faster and a slower low-pass leaves the band between them. Both run
        // through voiced samples too, so a breath starts with settled filters.
        breathLp += (w - breathLp) * 0.35f;
        breathBp += (breathLp - breathBp) * 0.05f;
        if (note[i] <= 0.0)
            clip.samples[i] = (breathLp - breathBp) * 0.002f;
    }

    paxtest::normalisePeak (clip.samples, 0.5f); // breath noise scales with the voice
    return clip;
}

// Neighbouring entries on one pitch with different vowels change only the formants, and sungNotes
// joins them into one note. Fractional pitches such as 52.2 are deliberately off the semitone
// grid: that one counts as note 52.
std::vector<Segment> maleMelody()
{
    using V = Vowel;
    return {
        { 0.25, 0, 0 },
        { 1.0, 48, 48, 0, 0, V::a },
        { 0.3, 48, 55, 0, 0, V::a },
        { 1.2, 55, 55, 5.5, 35, V::e },
        { 0.3, 0, 0 },
        { 0.9, 52.2, 52.2, 0, 0, V::i },
        { 0.6, 53, 53, 0, 0, V::o },
        { 0.5, 53, 45, 0, 0, V::o },
        { 1.2, 45, 45, 5.0, 40, V::u },
        { 0.4, 0, 0 },
        { 1.0, 43, 43, 0, 0, V::a },
        { 0.8, 43, 57, 0, 0, V::a },
        { 1.5, 57, 57, 6.0, 30, V::e },
        { 0.8, 55.25, 55.25, 0, 0, V::i },
        { 0.25, 0, 0 },
        { 0.6, 50, 50, 0, 0, V::o },
        { 0.6, 50, 50, 0, 0, V::a },
        { 0.4, 50, 47.1, 0, 0, V::a },
        { 1.5, 47.1, 47.1, 5.5, 35, V::e },
        { 0.3, 0, 0 },
        { 0.7, 52, 52, 4.5, 25, V::u },
        { 0.7, 52, 52, 4.5, 25, V::i },
        { 0.6, 52, 52, 4.5, 25, V::a },
        { 0.3, 0, 0 },
    };
}

// Each slide starts on the pitch held before it and ends on the one held after it, which keeps the
// contour continuous.
std::vector<Segment> femaleMelody()
{
    using V = Vowel;
    return {
        { 0.2, 0, 0 },
        { 1.1, 60, 60, 0, 0, V::a },
        { 0.3, 60, 67, 0, 0, V::a },
        { 1.3, 67, 67, 5.8, 40, V::i },
        { 0.3, 0, 0 },
        { 0.8, 64.2, 64.2, 0, 0, V::e },
        { 0.7, 65, 65, 0, 0, V::o },
        { 0.6, 65, 57, 0, 0, V::o },
        { 1.2, 57, 57, 5.2, 45, V::u },
        { 0.35, 0, 0 },
        { 0.9, 55, 55, 0, 0, V::a },
        { 0.9, 55, 76, 0, 0, V::a },
        { 1.4, 76, 76, 6.2, 35, V::i },
        { 0.8, 71.8, 71.8, 0, 0, V::e },
        { 0.3, 0, 0 },
        { 0.6, 69, 69, 0, 0, V::o },
        { 0.6, 69, 69, 0, 0, V::a },
        { 0.5, 69, 62.25, 0, 0, V::a },
        { 1.4, 62.25, 62.25, 5.5, 40, V::e },
        { 0.3, 0, 0 },
        { 0.7, 64, 64, 4.8, 30, V::u },
        { 0.7, 64, 64, 4.8, 30, V::a },
        { 0.6, 64, 64, 4.8, 30, V::i },
        { 0.25, 0, 0 },
    };
}

std::vector<SungNote> sungNotes (const std::vector<Segment>& melody, double rate, double shift)
{
    std::vector<SungNote> notes;
    double t = 0.0;
    // True while the last note may still be extended. It is false at the start and after a breath,
    // so notes.back() is never read from an empty list.
    bool open = false;
    for (const auto& s : melody)
    {
        const double len = (double) std::lround (s.seconds * rate) / rate;
        if (s.startNote <= 0.0)
            open = false;
        else if (s.startNote == s.endNote)
        {
            const int n = (int) std::lround (s.startNote + shift);
            if (open && notes.back().note == n)
                notes.back().end = t + len;
            else
                notes.push_back ({ t, t + len, n });
            open = true;
        }
        else
        {
            // The slide passes the middle of its two notes at this fraction of its length.
            const double from = std::round (s.startNote + shift), to = std::round (s.endNote + shift);
            // The middle is taken between the rounded, shifted notes, then moved back to the
            // melody's own pitch. For 50 to 47.1 unshifted it is 48.5, so x is 1.5 / 2.9, about
            // 0.52, and a 0.4 s slide splits after about 0.21 s.
            const double mid = 0.5 * (from + to) - shift;
            const double x = std::clamp ((mid - s.startNote) / (s.endNote - s.startNote), 0.0, 1.0);
            if (open)
                notes.back().end = t + x * len;
            // The second part already carries the target note, so a held segment that follows on
            // the same semitone extends it.
            notes.push_back ({ t + x * len, t + len, (int) to });
            open = true;
        }
        t += len;
    }
    return notes;
}

Clip maleVoice (double rate, double shift, double formantScale, const std::vector<double>* sungHz)
{
    return renderVoice ("male", maleMelody(), false, rate, shift, formantScale, sungHz);
}

Clip femaleVoice (double rate, double shift, double formantScale, const std::vector<double>* sungHz)
{
    return renderVoice ("female", femaleMelody(), true, rate, shift, formantScale, sungHz);
}
} // namespace race

#include "Resynthesis.h"

#include "Analysis.h"
#include "TargetPitch.h"
#include "pax/Params.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace pax::detail
{
namespace
{
    constexpr double pi = 3.141592653589793;

    // How far (as a share of the period) the mark spacings a shifted-up hop follows may stray
    // from the pitch track: a mark pulled off its place by an instrument under the voice moves
    // 10-13 % of a period; the track itself is off by up to 2-3 % on a quick glide.
    constexpr double kMarkStray = 0.04;

    // The pitch track's period at an input position, between the two entries around it; 0 where
    // either is unvoiced or not there.
    double trackPeriodAt (const RecordRing<PitchTrackEntry>& track, double position)
    {
        for (int i = track.size() - 1; i > 0; --i)
        {
            const auto& a = track[i - 1];
            const auto& b = track[i];
            if ((double) a.position > position)
                continue;
            if ((double) b.position < position || !a.voiced || !b.voiced || b.position <= a.position)
                return 0.0;
            const double f = (position - (double) a.position) / (double) (b.position - a.position);
            return (double) a.period + ((double) b.period - (double) a.period) * f;
        }
        return 0.0;
    }

    // 4-point Catmull-Rom interpolation between y0 and y1 at fraction f.
    inline float cubic (float ym, float y0, float y1, float y2, float f)
    {
        const float c3 = (y2 - ym) * 0.5f + (y0 - y1) * 1.5f;
        const float c2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c1 = (y1 - ym) * 0.5f;
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

    // The raised cosine of half-width w over offsets x0, x0 + 1, ... (n of them, all on the same
    // side of the mark). The cosine is advanced by a rotation instead of being evaluated per
    // sample; it drifts by a few parts in 1e13 over a grain, far below the float the window is
    // rounded to.
    void sideWindow (float* window, int n, double x0, double w)
    {
        const double step = pi / w;
        double c = std::cos (step * x0), s = std::sin (step * x0);
        const double cs = std::cos (step), ss = std::sin (step);
        for (int k = 0; k < n; ++k)
        {
            const double x = x0 + (double) k;
            window[k] = std::abs (x) < w ? (float) (0.5 * c + 0.5) : 0.0f;
            const double cn = c * cs - s * ss;
            s = s * cs + c * ss;
            c = cn;
        }
    }

    // out[k] = the input at q0 + k, windowed by window[k]. The read positions all share one
    // fraction (up to double rounding), so the interpolation runs as a filter over consecutive
    // ring samples.
    void readSide (float* out, const float* window, int n, double q0, const float* mono, int64_t mask)
    {
        const auto j0 = (int64_t) std::floor (q0);
        const auto f = (float) (q0 - (double) j0);
        const auto first = (size_t) ((j0 - 1) & mask);
        if ((int64_t) first + n + 3 <= mask + 1)
        {
            const float* y = mono + first;
            for (int k = 0; k < n; ++k)
                out[k] = cubic (y[k], y[k + 1], y[k + 2], y[k + 3], f) * window[k];
        }
        else
        {
            for (int k = 0; k < n; ++k)
            {
                const int64_t j = j0 + k;
                out[k] = cubic (mono[(j - 1) & mask], mono[j & mask], mono[(j + 1) & mask], mono[(j + 2) & mask], f)
                         * window[k];
            }
        }
    }

    // a[k] and b[k] = the input at qa + k and at qb + k, windowed by window[k], and
    // out[k] = keep a[k] + blend b[k], in one pass where neither read wraps around the ring.
    void readBlend (float* __restrict out, float* __restrict a, float* __restrict b, const float* __restrict window,
                    int n, double qa, double qb, float keep, float blend, const float* __restrict mono, int64_t mask)
    {
        const auto ja = (int64_t) std::floor (qa), jb = (int64_t) std::floor (qb);
        const auto fa = (float) (qa - (double) ja), fb = (float) (qb - (double) jb);
        const auto firstA = (size_t) ((ja - 1) & mask), firstB = (size_t) ((jb - 1) & mask);
        if ((int64_t) firstA + n + 3 <= mask + 1 && (int64_t) firstB + n + 3 <= mask + 1)
        {
            const float* __restrict ya = mono + firstA;
            const float* __restrict yb = mono + firstB;
            for (int k = 0; k < n; ++k)
            {
                const float ra = cubic (ya[k], ya[k + 1], ya[k + 2], ya[k + 3], fa) * window[k];
                const float rb = cubic (yb[k], yb[k + 1], yb[k + 2], yb[k + 3], fb) * window[k];
                a[k] = ra;
                b[k] = rb;
                out[k] = keep * ra + blend * rb;
            }
            return;
        }
        readSide (a, window, n, qa, mono, mask);
        readSide (b, window, n, qb, mono, mask);
        for (int k = 0; k < n; ++k)
            out[k] = keep * a[k] + blend * b[k];
    }
} // namespace

// One side of the grain: samples i in [from, to), offsets x = (i - L) + fr, windowed by a raised
// cosine of half-width w, read around markPos; with a blend above 0, mixed with the same
// offsets read around otherPos (both reads are kept in markRead and otherRead). The window is
// kept (in windowBuffer, at the same indices) and reused while the next cut asks for the same.
void Resynthesis::cutSide (float* grain, int from, int to, int L, double fr, double w, double markPos, double otherPos,
                           float blend, const float* mono, int64_t mask)
{
    const int n = to - from;
    if (n <= 0)
        return;
    const double x0 = (double) (from - L) + fr;
    float* window = windowBuffer.data() + from;
    WindowSpan& span = windowSpans[from == 0 ? 0 : 1];
    if (!(span.from == from && span.n == n && span.x0 == x0 && span.w == w))
    {
        sideWindow (window, n, x0, w);
        span = WindowSpan{ from, n, x0, w };
        WindowSpan& otherSpan = windowSpans[from == 0 ? 1 : 0];
        if (otherSpan.from < to && from < otherSpan.from + otherSpan.n)
            otherSpan = WindowSpan{};
    }
    float* out = grain + from;
    if (!(blend > 0.0f))
    {
        readSide (out, window, n, markPos + x0, mono, mask);
        return;
    }
    readBlend (out, markRead.data() + from, otherRead.data() + from, window, n, markPos + x0, otherPos + x0,
               1.0f - blend, blend, mono, mask);
}

// Grain sample i is the input around the mark at offset x = (i - L) + fr, windowed by a raised
// cosine reaching zero W0 before and W1 after the mark.
// With a lowPole above 0, only the blend's difference below the pole's corner (a one-pole run
// forwards and back) is mixed in.
void Resynthesis::cutGrain (float* grain, int c, int L, double fr, float W0, float W1, double markPos, double otherPos,
                            float blend, double lowPole, const float* mono, int64_t mask)
{
    // x < 0 exactly for i < L, and for i = L only when fr < 0.
    const int split = std::min (fr < 0.0 ? L + 1 : L, c);
    readsOf = BlendCut{};
    if (blend > 0.0f && lowPole > 0.0)
    {
        float* other = otherBuffer.data();
        cutSide (other, 0, split, L, fr, W0, otherPos, otherPos, 0.0f, mono, mask);
        cutSide (other, split, c, L, fr, W1, otherPos, otherPos, 0.0f, mono, mask);
        cutSide (grain, 0, split, L, fr, W0, markPos, otherPos, 0.0f, mono, mask);
        cutSide (grain, split, c, L, fr, W1, markPos, otherPos, 0.0f, mono, mask);
        const double a = lowPole, b = 1.0 - a;
        double y = 0.0;
        for (int i = 0; i < c; ++i)
        {
            y = a * y + b * (double) (other[i] - grain[i]);
            other[i] = (float) y;
        }
        y = 0.0;
        for (int i = c - 1; i >= 0; --i)
        {
            y = a * y + b * (double) other[i];
            grain[i] += (float) (blend * y);
        }
        return;
    }
    cutSide (grain, 0, split, L, fr, W0, markPos, otherPos, blend, mono, mask);
    cutSide (grain, split, c, L, fr, W1, markPos, otherPos, blend, mono, mask);
    readsOf = blend > 0.0f ? BlendCut{ c, L, fr, W0, W1, markPos, otherPos } : BlendCut{};
}

// A voiced grain has no content of its own at 0 Hz: the voice it is cut from has none, but a
// window shorter than two periods leaves part of each cycle's fundamental there, which the
// overlap-add would sum into a wandering offset. Taking the grain's sum out in the shape of its
// window removes it and touches no multiple of the hop frequency. (Done after the formant warp,
// which must see the grain's spectrum near 0 Hz as the window left it: cut there, the envelope
// of the lowest harmonics drops, and moved up with the formants, it takes the fundamental down.)
// The grain holds count + 2 * spread samples, its window's span from spread on.
void Resynthesis::removeOffset (float* grain, int count, int spread) const
{
    const float* window = windowBuffer.data();
    double sum = 0.0, weight = 0.0;
    for (int i = 0; i < count + 2 * spread; ++i)
        sum += grain[i];
    for (int i = 0; i < count; ++i)
        weight += window[i];
    if (!(weight > 0.0))
        return;
    const auto mean = (float) (sum / weight);
    float* g = grain + spread;
    for (int i = 0; i < count; ++i)
        g[i] -= mean * window[i];
}

// Shifting down, a grain's window (two input periods long) holds each of the input's harmonics
// and the window's skirts around them; the new fundamental lies below the input's, where only
// the skirt of the input's fundamental reaches, at half its height an octave down. Its new
// second harmonic sits on the input's fundamental at full height, so the voice comes out with a
// fundamental 6 dB weaker than its second harmonic, a thinner sound than a voice at that pitch,
// and one whose period is easily misread. The grain's component at the new fundamental is
// raised back to what the window has at its centre: added as that component in the shape of
// the window, which overlap-adds to a sinusoid at the new fundamental and a smaller one at its
// second harmonic (about 3 dB stronger then; held where it was, the spectrum lay further from
// that of a perfect shift).
void Resynthesis::restoreFundamental (float* grain, int count, int L, double fr, float hop, float ratio) const
{
    // Offset of the new fundamental from the input's, in bins of the window (half a period).
    const double d = std::min (2.0 * (1.0 - (double) ratio), 1.0);
    if (!(d > 0.01))
        return;
    // The raised cosine's spectrum d bins from its centre, against its centre.
    const double reach = d > 0.999 ? 0.5 : std::sin (pi * d) / (pi * d) / (1.0 - d * d);
    const double boost = 1.0 / reach - 1.0;

    // G: the grain at the new fundamental; W0, W1, W2: the window at 0, once and twice that
    // frequency (all about the mark).
    const float* window = windowBuffer.data();
    const double w = 2.0 * pi / (double) hop;
    const double x0 = (double) -L + fr;
    const double c0 = std::cos (w * x0), s0 = std::sin (w * x0);
    const double cs = std::cos (w), ss = std::sin (w);
    double gr = 0.0, gi = 0.0, W0 = 0.0, w1r = 0.0, w1i = 0.0, w2r = 0.0, w2i = 0.0;
    double c = c0, s = s0;
    for (int i = 0; i < count; ++i)
    {
        const double g = grain[i], v = window[i];
        gr += g * c;
        gi -= g * s;
        W0 += v;
        w1r += v * c;
        w1i -= v * s;
        w2r += v * (c * c - s * s);
        w2i -= v * (2.0 * c * s);
        const double cn = c * cs - s * ss;
        s = s * cs + c * ss;
        c = cn;
    }
    if (!(W0 > 0.0))
        return;
    const std::complex<double> G (gr, gi), W1 (w1r, w1i), W2 (w2r, w2i);

    // Added: the window times (Re (K e^{iwx}) - mu), mu taking its sum to 0 (the grain's offset
    // is taken out later in the window's shape, which would take part of it back). Its
    // component at the new fundamental is a K + b conj (K); K is solved for boost * G there.
    const std::complex<double> a = 0.5 * W0 - std::norm (W1) / (2.0 * W0);
    const std::complex<double> b = 0.5 * W2 - W1 * W1 / (2.0 * W0);
    const std::complex<double> p = a + b, q = std::complex<double> (0.0, 1.0) * (a - b), target = boost * G;
    const double det = p.real() * q.imag() - q.real() * p.imag();
    if (!(std::abs (det) > 1e-9 * W0 * W0))
        return;
    const double u = (target.real() * q.imag() - q.real() * target.imag()) / det;
    const double v = (p.real() * target.imag() - target.real() * p.imag()) / det;
    const double mu = (u * W1.real() + v * W1.imag()) / W0; // Re (K conj (W1)) / W0, K = u + iv
    c = c0;
    s = s0;
    for (int i = 0; i < count; ++i)
    {
        grain[i] += (float) ((u * c - v * s - mu) * window[i]);
        const double cn = c * cs - s * ss;
        s = s * cs + c * ss;
        c = cn;
    }
}

void Resynthesis::prepare (const Sizes& sizes)
{
    sz = sizes;
    voicedOutput.assign ((size_t) sz.ringSize, 0.0f);
    unvoicedOutput.assign ((size_t) sz.ringSize, 0.0f);
    voice.assign ((size_t) sz.ringSize, 0.0f);
    // Four one-poles at 15 Hz: the offset and drift a pitch shift must leave where they are,
    // 46 dB under the fundamental of a 55 Hz voice; settled within 1 % of a step in 110 ms, and
    // what is left of a loud sound's lowest band 100 ms after it is 1.6 % of it.
    lowCoefficient = 1.0 - std::exp (-6.283185307179586 * 15.0 / sz.sampleRate);
    std::fill (std::begin (low), std::end (low), 0.0);
    voiceWritten = 0;
    // Room for a reshaped grain with its spread, which the warp keeps within its transform.
    grainBuffer.assign ((size_t) std::max (sz.grainLength, sz.fftSize), 0.0f);
    windowBuffer.assign ((size_t) sz.grainLength, 0.0f);
    markRead.assign ((size_t) sz.grainLength, 0.0f);
    otherRead.assign ((size_t) sz.grainLength, 0.0f);
    windowSpans[0] = windowSpans[1] = WindowSpan{};
    readsOf = BlendCut{};
    otherBuffer.assign ((size_t) sz.grainLength, 0.0f);
    restBuffer.assign ((size_t) sz.grainLength, 0.0f);
    restShare = -1.0f;
    referenceBuffer.assign ((size_t) sz.grainLength, 0.0f);
    warp.prepare (sz.fftSize);
    synthPos = 0.0;
    markCursor = 0;
    unreadFrom = 0;
    grainMade = false;
    snapAgain = false;
    prevGrainVoiced = false;
}

// Moves the mark cursor up to the mark nearest the synthesis position and returns it, or -1
// while the newest mark is still the nearest (the grain waits for the next one).
int Resynthesis::nearestMark (const Analysis& analysis)
{
    const auto& marks = analysis.pitchMarks();
    const int count = marks.size();
    if (markCursor >= count)
        markCursor = count - 1;
    const double t = synthPos;
    for (int64_t j = markCursor + 1; j < count; ++j)
    {
        if (std::abs (marks[(int) j - 1].position - t) < std::abs (marks[(int) j].position - t))
            return (int) j - 1;
        markCursor = j;
    }
    return -1;
}

// Where the voicing changes (and at the very first grain), the grain moves forward onto the
// nearest mark of the new kind, so that each stretch leaves the synthesis exactly `latency`
// behind its input instead of up to half a period early or late (which would comb-filter
// against the dry signal in a mix). Where the marks' spacing leaves the range a grain's hop is
// clamped to (the first marks of a note often carry twice the true period until the detector
// settles), the hop lands between marks, so the grain after it is placed on its mark once more.
// Returns true when the position moved past mark k, so that the nearest mark is looked for again.
bool Resynthesis::snapOntoMark (const Analysis& analysis, int k, bool snap)
{
    if (!snap)
        return false;
    const auto& marks = analysis.pitchMarks();
    const double t = synthPos;
    const int ahead = marks[k].position >= t ? k : k + 1;
    if (ahead < marks.size() && marks[ahead].voiced == marks[k].voiced && marks[ahead].position > t)
    {
        synthPos = marks[ahead].position;
        return ahead != k;
    }
    return false;
}

// A grain shifted up overlaps more grains than the cycles it is cut from did: what they have in
// common (the voice's harmonics) adds up in level, what is new in every cycle (breath,
// aspiration) only in power, and a blend of two cycles halves that power again. Cut as they are,
// the grains make the voice cleaner the further it is shifted: breath turns into buzz (a breathy
// vowel's harmonics-to-noise ratio rose 4 to 6 dB at +5 and 6 to 9 dB at +12). What is new in
// the cycles a grain blends, their rest, is therefore added once more at half its level. It is
// left alone where it would not be breath:
// - shifts of up to a major third, whose grains overlap little (fully raised from a fourth);
// - voices above about 500 Hz and below about 90 Hz, whose rest is mostly the voice's own change
//   from one cycle to the next (few samples apart, or tens of milliseconds), raised into octave
//   errors and a detuned pitch;
// - a rest more than 15 dB under the cycles (a chord, a room or an ensemble under the voice,
//   which would come out louder), fully raised from 22 dB under, about where a breathy voice's
//   rest lies;
// - a rest more than 30 dB under them (fully raised from 24 dB under): a clean voice's, whose
//   change from cycle to cycle would fill the valleys of its spectrum, while breath that faint
//   is not heard as buzz.
namespace
{
    constexpr float kRestGain = 1.5f;
    constexpr float kRestFromSemitones = 4.0f, kRestFullSemitones = 5.0f;
    constexpr float kRestTopHz = 500.0f, kRestBottomHz = 100.0f;
    constexpr float kRestLoudDb = -15.0f, kRestFaintDb = -22.0f, kRestUnheardDb = -30.0f;
} // namespace

// Chooses the cycles a voiced grain at mark k is cut from and asks the target pitch for its
// ratio; returns false while the input the grain needs has not arrived.
bool Resynthesis::chooseVoicedCycles (Grain& grain, const Analysis& analysis, int k, double limit2, TargetPitch& target,
                                      const Params& params)
{
    const auto& marks = analysis.pitchMarks();
    const PitchMark& mark = marks[k];
    const double t = synthPos;
    grain.T0 = mark.period;
    const PitchMark& next = marks[k + 1];
    const double spacing = next.position - mark.position;
    grain.T = next.voiced ? (float) std::clamp (spacing, 0.8 * grain.T0, 1.25 * grain.T0) : grain.T0;
    if (mark.position + grain.T + 4.0 >= limit2)
        return false;

    // Shifting up uses each mark for more than one grain. Repeated as they are, the cycles come
    // out in pairs, and where the voice changes quickly from one cycle to the next the pairs
    // differ: that difference repeats every input period and is heard (and tracked) an octave
    // low. A grain between two voiced marks therefore blends their cycles by where it lies. The
    // ratio is known only once the target state has taken the grain, so the later mark's input
    // is waited for before that, whatever the ratio.
    const int a = mark.position <= t ? k : k - 1;
    if (a >= 0 && marks[a].voiced && marks[a + 1].voiced && marks[a + 1].position > marks[a].position)
    {
        const double lo = marks[a].position, hi = marks[a + 1].position;
        const double b = std::clamp ((t - lo) / (hi - lo), 0.0, 1.0);
        if (b > 0.0)
        {
            if (hi + grain.T + 4.0 >= limit2)
                return false;
            grain.from = lo;
            grain.to = hi;
            grain.blend = (float) b;
        }
    }

    // Transposing down, the hop follows the mark after next (below). The analysis places it a
    // little after the next one, so the grain waits for it while the output is still far enough
    // from the grain's start (with all the warp may spread it) for the grain to be placed in a
    // later call. Whether it is used depends on when the mark is placed against that deadline,
    // never on how the input was split into calls.
    const bool down = params.mode == Mode::transpose && 100.0f * params.pitch + params.fine < 0.0f;
    // A grain reaches back its window (up to 1.25 periods; more room here, for the period to
    // lengthen) and the warp's spread.
    const bool mayWarp = params.link || params.formant != 0.0f;
    const double reach =
        std::ceil (1.5 * std::max (grain.T0, grain.T)) + (mayWarp ? 0.5 * (grain.T0 + grain.T) : 0.0) + 8.0;
    const int64_t deadline = (int64_t) std::floor (t - reach) + sz.latency;
    bool afterNext = false, blendNext = false;
    if (down && next.voiced)
    {
        if (k + 2 >= marks.size() && analysis.writePos() <= deadline)
            return false;
        afterNext = k + 2 < marks.size() && marks[k + 2].voiced && marks[k + 2].readyAt <= deadline;
        const double blendNeeds = next.position + grain.T + 6.0;
        blendNext = blendNeeds <= (double) deadline;
        if (blendNext && blendNeeds > (double) analysis.writePos())
            return false;
    }

    // Shifting up, the cycles' rests are raised (below) where the marks either side of the two
    // the grain lies between are voiced and came in time. Like the mark after next above, they
    // are waited for only while the output is far enough from the grain.
    bool restUsable = false;
    const int first = grain.blend > 0.0f ? a : k; // the cycle the grain is cut from, or the first it blends
    const int before = first - 1, after = grain.blend > 0.0f ? a + 2 : k + 1;
    if (!down && before >= 0 && kRestGain > 1.0f)
    {
        if (after >= marks.size())
        {
            if (analysis.writePos() <= deadline)
                return false;
        }
        else
        {
            bool steady = true;
            for (int j = before; j <= after && steady; ++j)
                steady = marks[j].voiced
                         && (j == before
                             || (marks[j].position - marks[j - 1].position > 0.8 * grain.T0
                                 && marks[j].position - marks[j - 1].position < 1.25 * grain.T0));
            const auto usableAt =
                std::max (marks[after].readyAt, (int64_t) std::ceil (marks[after].position + grain.T + 7.0));
            if (steady && usableAt <= deadline)
            {
                if (analysis.writePos() < usableAt)
                    return false;
                restUsable = true;
            }
        }
    }

    snapAgain = next.voiced && (spacing < 0.8 * grain.T0 || spacing > 1.25 * grain.T0);
    float ratio = target.voicedGrain (grain.T, synthPos, params, !prevGrainVoiced);
    if (!std::isfinite (ratio))
        ratio = 1.0f;
    if (!(ratio > 1.0f))
    {
        grain.from = grain.to = mark.position;
        grain.blend = 0.0f;
    }
    else if (restUsable)
    {
        const float semitones = 12.0f * std::log2 (ratio);
        const float hz = (float) sz.sampleRate / grain.T;
        const float share =
            std::clamp ((semitones - kRestFromSemitones) / (kRestFullSemitones - kRestFromSemitones), 0.0f, 1.0f)
            * std::clamp ((1.4f * kRestTopHz - hz) / (0.4f * kRestTopHz), 0.0f, 1.0f)
            * std::clamp ((hz - 0.8f * kRestBottomHz) / (0.2f * kRestBottomHz), 0.0f, 1.0f);
        if (share > 0.0f)
        {
            grain.before = marks[before].position;
            grain.after = marks[after].position;
            grain.restGain = 1.0f + (kRestGain - 1.0f) * share;
        }
    }
    if (ratio < 1.0f && blendNext)
    {
        // Below four times the input's fundamental only: above it the two cycles' harmonics
        // are too far out of phase (jitter) to be averaged without dulling the voice.
        grain.to = next.position;
        grain.blend = std::min (0.5f, 1.0f - ratio);
        grain.blendPole = std::exp (-2.0 * pi * 4.0 / (double) grain.T0);
    }
    grain.ratio = ratio;

    // Shifting down, an output period spans more than one of the input's, and sized by one
    // spacing of marks it carried that cycle's jitter (the voice's and the marks' own) over the
    // whole of it: twice an octave down, where the two cycles it stands for together vary far
    // less. Transposing (the other modes set the hop from the target's period through the
    // ratio), the hop follows the two spacings from the mark on, the very input the next grain
    // lands on, where the mark after next came in time.
    grain.hopPeriod = grain.T;
    if (ratio < 1.0f && afterNext)
    {
        const double span = 0.5 * (marks[k + 2].position - mark.position);
        if (span > 0.8 * grain.T0 && span < 1.25 * grain.T0)
            grain.hopPeriod = (float) span;
    }
    // Transposing up by more than a fourth, where the window narrows towards the hop and the
    // hop alone sets the output's period: sized by the spacing after the mark, it ran up to half
    // an input period ahead of the grain (on the quick rises and falls of speech the output came
    // out 25-60 cents off), and a single mark pulled off its place in the cycle (by a chord or a
    // guitar under the voice) made the hops alternate long and short, read an octave low. The
    // hop follows the mean of the two spacings around the mark instead. On a glide the two lie
    // either side of the pitch track's period there, and so they do around a mark pulled off its
    // place; next to such a mark one of them strays and their mean is off by half as much: where
    // the mean strays from the track, the spacing nearer the track is taken (the track's period
    // itself where both stray).
    const bool up = params.mode == Mode::transpose && towardsHop (ratio) > 0.01f;
    if (up && k >= 1 && marks[k - 1].voiced && next.voiced)
    {
        const double before = mark.position - marks[k - 1].position, after = spacing;
        const double guide = trackPeriodAt (analysis.pitchTrack(), mark.position);
        double span = 0.5 * (before + after);
        if (guide > 0.0 && std::abs (span / guide - 1.0) > kMarkStray)
        {
            const double nearer = std::abs (before - guide) < std::abs (after - guide) ? before : after;
            span = std::abs (nearer / guide - 1.0) > kMarkStray ? guide : nearer;
        }
        if (span > 0.8 * grain.T0 && span < 1.25 * grain.T0)
            grain.hopPeriod = (float) span;
    }
    return true;
}

// An unvoiced grain at mark k: two default periods of the input at its own pitch; returns
// false while that input has not arrived.
bool Resynthesis::chooseUnvoicedCycles (Grain& grain, const Analysis& analysis, int k, double limit2,
                                        TargetPitch& target)
{
    if (analysis.pitchMarks()[k].position + 2.0 * sz.defaultPeriod + 4.0 >= limit2)
        return false;
    target.unvoicedGrain();
    grain.T0 = grain.T = 2.0f * sz.defaultPeriod;
    grain.hopPeriod = grain.T;
    grain.ratio = 1.0f;
    return true;
}

// Decides the grain's window, hop, gain and envelope shift from its cycles and ratio.
void Resynthesis::layOut (Grain& grain, float formantRatio, const Params& params) const
{
    const bool voiced = grain.voiced;
    const float T0 = grain.T0, T = grain.T, ratio = grain.ratio;
    grain.envelopeRatio = std::clamp ((params.link && voiced ? ratio : 1.0f) * formantRatio, 0.5f, 2.0f);
    grain.hop = voiced ? grain.hopPeriod / ratio : sz.defaultPeriod;
    const float hop = grain.hop;

    // Shifting up by more than a fourth, a voiced grain's window narrows, down to the hop at
    // the octave and above. Two periods long, its spectrum holds each of the input's harmonics
    // within one fundamental of it and nothing in between, so a new harmonic that lands between
    // two of the input's takes only what their skirts leave there: an octave up, every new
    // harmonic sits on an even one of the input, and a sound whose fundamental dominates (a
    // hum, an "oo", a nasal) loses all but its second harmonic, down to nothing for a sine. Two
    // hops long, the window's spectrum reaches the new fundamental from the input's at half its
    // height, and the grains still add up to one. (The price is a spectrum smoothed over two
    // fundamentals instead of one, which the formant warp takes back where it runs.)
    grain.narrowing = voiced && ratio > 1.0f ? 1.0f - towardsHop (ratio) * (1.0f - 1.0f / ratio) : 1.0f;
    const float W0 = T0 * grain.narrowing, W1 = T * grain.narrowing;
    grain.W0 = W0;
    grain.W1 = W1;
    grain.gain = voiced ? std::sqrt ((double) hop / ((W0 + W1) / 2.0f)) : (double) (hop / T);

    grain.L = std::min ((int) std::ceil (std::max (W0, W1)), (sz.grainLength - 4) / 2);
    grain.base = std::floor (synthPos);
    grain.fr = grain.base - synthPos;
    grain.c = 2 * grain.L + 2;
    grain.warped = std::abs (grain.envelopeRatio - 1.0f) > 0.002f;
}

// Adds the grain's rest, times its rest gain less one, as far as the rest (its share of the
// grain's energy, smoothed over the last few grains) is faint enough to be breath.
void Resynthesis::raiseRest (float* grain, const Grain& g, const float* mono, int64_t mask)
{
    // The rest of the blend (1 - b) C1 + b C2 of the cycles C0 ... C3, each cycle less the mean of
    // its neighbours: the blend less half of (b C1 + (1 - b) C2) and of ((1 - b) C0 + b C3); on a
    // mark (b = 0), the cycle less the mean of C0 and C2.
    float* rest = restBuffer.data();
    if (g.blend > 0.0f)
    {
        float* outer = otherBuffer.data();
        // The grain is usually just cut as a blend of the same two reads.
        const float blend = 1.0f - g.blend;
        if (readsOf == BlendCut{ g.c, g.L, g.fr, g.W0, g.W1, g.from, g.to })
        {
            const float* a = markRead.data();
            const float* b = otherRead.data();
            if (blend > 0.0f)
            {
                const float keep = 1.0f - blend;
                for (int i = 0; i < g.c; ++i)
                    rest[i] = keep * a[i] + blend * b[i];
            }
            else
                std::copy (a, a + g.c, rest);
        }
        else
            cutGrain (rest, g.c, g.L, g.fr, g.W0, g.W1, g.from, g.to, blend, 0.0, mono, mask);
        cutGrain (outer, g.c, g.L, g.fr, g.W0, g.W1, g.before, g.after, g.blend, 0.0, mono, mask);
        for (int i = 0; i < g.c; ++i)
            rest[i] = grain[i] - 0.5f * (rest[i] + outer[i]);
    }
    else
    {
        cutGrain (rest, g.c, g.L, g.fr, g.W0, g.W1, g.before, g.after, 0.5f, 0.0, mono, mask);
        for (int i = 0; i < g.c; ++i)
            rest[i] = grain[i] - rest[i];
    }
    double whole = 0.0, aside = 0.0;
    for (int i = 0; i < g.c; ++i)
    {
        whole += (double) grain[i] * grain[i];
        aside += (double) rest[i] * rest[i];
    }
    if (!(whole > 0.0))
        return;
    const auto share = (float) (aside / whole);
    restShare = restShare < 0.0f ? share : 0.7f * restShare + 0.3f * share;
    const float db = 10.0f * std::log10 (std::max (restShare, 1e-9f));
    const float amount = std::clamp ((kRestLoudDb - db) / (kRestLoudDb - kRestFaintDb), 0.0f, 1.0f)
                         * std::clamp ((db - kRestUnheardDb) / 6.0f, 0.0f, 1.0f);
    const float e = (g.restGain - 1.0f) * amount;
    if (!(e > 0.0f))
        return;
    for (int i = 0; i < g.c; ++i)
        grain[i] += e * rest[i];
}

// Cuts, reshapes and warps the grain into grainBuffer; returns the spread the warp added on
// each side.
int Resynthesis::shapeGrain (const Grain& g, const Fft& fft, const float* mono, int64_t mask)
{
    float* grain = grainBuffer.data();
    FormantWarp::Reference reference;
    if (g.warped && g.narrowing < 1.0f)
    {
        // The narrowed grain's envelope is smoothed over two fundamentals; the warp moves the
        // one seen through the full window instead (cut first: the window kept for the grain
        // below must be the grain's own). Where the formants move with the pitch, the new
        // harmonics read that envelope where the input's harmonics were; where they stay, an
        // octave up reads it halfway between them, so there the narrowed grain's own, which
        // bridges those gaps, is held under it.
        const int longL = std::min ((int) std::ceil (std::max (g.T0, g.T)), (sz.grainLength - 4) / 2);
        reference.samples = referenceBuffer.data();
        reference.count = 2 * longL + 2;
        reference.halfLength = longL;
        reference.hold = towardsHop (g.ratio / g.envelopeRatio);
        cutGrain (referenceBuffer.data(), reference.count, longL, g.fr, g.T0, g.T, g.from, g.to, g.blend, g.blendPole,
                  mono, mask);
    }
    cutGrain (grain, g.c, g.L, g.fr, g.W0, g.W1, g.from, g.to, g.blend, g.blendPole, mono, mask);
    if (g.restGain > 1.0f)
        raiseRest (grain, g, mono, mask);
    else
        restShare = -1.0f;
    if (g.voiced && g.ratio < 1.0f)
        restoreFundamental (grain, g.c, g.L, g.fr, g.hop, g.ratio);

    int spread = 0;
    if (g.warped)
    {
        const float smoothing = g.voiced ? (g.T0 + g.T) / 4.0f : (float) (0.0008 * sz.sampleRate);
        spread = warp.apply (grain, g.c, g.L, smoothing, g.voiced, g.envelopeRatio, fft, (int) grainBuffer.size(),
                             reference.samples != nullptr ? &reference : nullptr);
    }
    if (g.voiced)
        removeOffset (grain, g.c, spread);
    return spread;
}

// Adds the shaped grain, times its gain, into its ring, leaving out what falls before readFrom.
void Resynthesis::overlapAdd (const Grain& g, int spread, int64_t readFrom, int64_t mask)
{
    const auto start = (int64_t) g.base - g.L - spread;
    const auto gain = (float) g.gain;
    const int skip = (int) std::clamp (readFrom - start, (int64_t) 0, (int64_t) (g.c + 2 * spread));
    const int n = g.c + 2 * spread - skip;
    const auto first = (size_t) ((start + skip) & mask);
    const float* in = grainBuffer.data() + skip;
    std::vector<float>& output = g.voiced ? voicedOutput : unvoicedOutput;
    if (first + (size_t) n <= output.size())
    {
        float* out = output.data() + first;
        for (int i = 0; i < n; ++i)
            out[i] += in[i] * gain;
    }
    else
    {
        for (int i = 0; i < n; ++i)
            output[(size_t) ((start + skip + i) & mask)] += in[i] * gain;
    }
}

void Resynthesis::run (Analysis& analysis, TargetPitch& target, const Fft& fft, const Params& params)
{
    // This call's output is read after it from the block's start minus the latency on; what
    // is before that was read in earlier calls, and a grain's far spread must not land there.
    const int64_t readFrom = unreadFrom;
    unreadFrom = analysis.writePos() - sz.latency;
    takeVoice (analysis);
    markCursor = std::max ((int64_t) 0, markCursor - analysis.takeDroppedMarks());
    const auto& marks = analysis.pitchMarks();
    if (marks.empty())
        return;

    const float formantRatio = params.formant < -12.0f ? 0.5f : std::exp2 (std::min (params.formant, 12.0f) / 12.0f);
    const auto limit2 = (double) (analysis.writePos() - 2);
    const float* mono = voice.data();
    const int64_t mask = analysis.ringMask();

    for (;;)
    {
        const int k = nearestMark (analysis);
        if (k < 0 || synthPos > marks.newest().position)
            break;
        const bool snap = marks[k].voiced != prevGrainVoiced || !grainMade || snapAgain;
        if (snapOntoMark (analysis, k, snap))
            continue;
        grainMade = true;
        snapAgain = false;

        Grain grain;
        grain.voiced = marks[k].voiced;
        grain.from = grain.to = marks[k].position;
        const bool ready = grain.voiced ? chooseVoicedCycles (grain, analysis, k, limit2, target, params)
                                        : chooseUnvoicedCycles (grain, analysis, k, limit2, target);
        if (!ready)
        {
            snapAgain = snap; // this grain is tried again later, and placed again then
            break;
        }
        prevGrainVoiced = grain.voiced;

        layOut (grain, formantRatio, params);
        const int spread = shapeGrain (grain, fft, mono, mask);
        overlapAdd (grain, spread, readFrom, mask);

        if (!(grain.hop > 0.0f) || !std::isfinite (grain.hop))
            break;
        synthPos += grain.hop;
    }
}

// For a shift up by ratio, how far a voiced grain's window goes from the period towards the
// hop: not at all up to a fourth, fully from the octave on, evenly in semitones between.
float Resynthesis::towardsHop (float ratio)
{
    const float semitones = 12.0f * std::log2 (std::max (ratio, 1.0f));
    return std::clamp ((semitones - 5.0f) / 7.0f, 0.0f, 1.0f);
}

void Resynthesis::takeVoice (const Analysis& analysis)
{
    const float* mono = analysis.monoRing();
    const int64_t mask = analysis.ringMask();
    const double a = lowCoefficient;
    double l1 = low[0], l2 = low[1], l3 = low[2], l4 = low[3];
    for (int64_t p = voiceWritten; p < analysis.writePos(); ++p)
    {
        const auto at = (size_t) (p & mask);
        const double x = mono[at];
        l1 += (x - l1) * a;
        l2 += (l1 - l2) * a;
        l3 += (l2 - l3) * a;
        l4 += (l3 - l4) * a;
        voice[at] = (float) (x - l4);
    }
    low[0] = l1;
    low[1] = l2;
    low[2] = l3;
    low[3] = l4;
    voiceWritten = analysis.writePos();
}

void Resynthesis::trim (Analysis& analysis, TargetPitch& target)
{
    const double cut = synthPos - 4.0 * sz.sampleRate / 75.0;

    const auto& marks = analysis.pitchMarks();
    while (marks.size() >= 3 && marks[0].position < cut && markCursor > 0)
    {
        analysis.dropOldestMark();
        --markCursor;
    }

    const auto& track = analysis.pitchTrack();
    while (track.size() >= 5 && (double) track[3].position < cut)
        analysis.dropOldestTrackEntry();

    target.trim (cut);
}
} // namespace pax::detail

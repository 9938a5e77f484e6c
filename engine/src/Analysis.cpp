#include "Analysis.h"

#include "Kernels.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    // Voicing limits on the deepest dip of a frame's flattened difference curve (flattening
    // leaves a real voice's dips about half as deep again as on the frame itself): a stretch
    // starts below startLimit, goes on below holdLimit, and is carried through a frame below
    // carriedLimit whose period holds.
    constexpr float startLimit = 0.3f;
    constexpr float holdLimit = 0.48f;
    constexpr float carriedLimit = 0.68f;
    // A dip this deep starts a stretch without being checked at twice its period.
    constexpr float cleanDip = 0.15f;
    // The longest break (seconds) after which a voice that finds its period again goes on
    // rather than starts anew: one unvoiced detector frame between two voiced ones.
    constexpr double resumeGap = 0.009;

    float usable (float x) { return std::isfinite (x) ? std::clamp (x, -16.0f, 16.0f) : 0.0f; }
} // namespace

void Analysis::prepare (const Sizes& sizes)
{
    sz = sizes;
    mask = sz.ringSize - 1;
    for (auto* ring : { &mono, &band, &dryLeft, &dryRight })
        ring->assign ((size_t) sz.ringSize, 0.0f);
    decimRing.assign ((size_t) decimRingSize, 0.0f);
    detectFrame.assign ((size_t) (sz.detectWindow + Flattening::order), 0.0f);
    flatFrame.assign ((size_t) sz.detectWindow, 0.0f);
    cmndCurve.assign ((size_t) sz.maxLag + 2, 0.0f);
    differences.assign ((size_t) sz.maxLag + 1, 0.0f);
    flattening.prepare (sz.detectorRate, sz.detectWindow);
    tracker.prepare();
    // The alignment compares at most 2 * lround(0.5 P) + 1 samples, P below 1.25 times the
    // longest period, at up to 31 offsets either side.
    const auto alignSpan = (size_t) (1.25 * sz.longestPeriod) + 8;
    alignReference.assign (alignSpan, 0.0);
    alignCandidate.assign (alignSpan + 64, 0.0);
    track.reset (trackCapacity);
    marks.reset (markCapacity);

    const double rate = sz.sampleRate;
    c60 = (float) (1.0 - std::exp (-twoPi * 60.0 / rate));
    c1800 = (float) (1.0 - std::exp (-twoPi * 1800.0 / rate));
    peakDecay = (float) std::exp (-1.0 / (1.5 * rate));

    // Anti-alias low-pass ahead of the decimation (Butterworth Q), run twice in cascade.
    const double fc = sz.lowpassCorner;
    const double w = twoPi * fc / rate;
    const double alpha = std::sin (w) / 1.41421356;
    const double a0 = 1.0 + alpha;
    lowpassCoeffs[0] = 0.5 * (1.0 - std::cos (w)) / a0;
    lowpassCoeffs[1] = (1.0 - std::cos (w)) / a0;
    lowpassCoeffs[2] = lowpassCoeffs[0];
    lowpassCoeffs[3] = -2.0 * std::cos (w) / a0;
    lowpassCoeffs[4] = (1.0 - alpha) / a0;

    std::fill (std::begin (lowpassState), std::end (lowpassState), 0.0f);
    written = 0;
    decimPhase = 0;
    decimWritePos = 0;
    hopCounter = 0;
    lastMarkPos = 0.0;
    lastMarkVoiced = false;
    lastMarkReadyAt = 0;
    droppedMarks = 0;
    peak = 0.0f;
    dcState = bandState1 = bandState2 = 0.0f;
}

void Analysis::push (float xL, float xR) { push (&xL, &xR, 1); }

void Analysis::push (const float* left, const float* right, int n)
{
    // The filter states are kept in locals over the block: the rings written below could alias
    // the members as far as the compiler knows.
    const double b0 = lowpassCoeffs[0], b1 = lowpassCoeffs[1], b2 = lowpassCoeffs[2];
    const double a1 = lowpassCoeffs[3], a2 = lowpassCoeffs[4];
    float dc = dcState, band1 = bandState1, band2 = bandState2, pk = peak;
    float s0 = lowpassState[0], s1 = lowpassState[1], s2 = lowpassState[2], s3 = lowpassState[3];
    float* const monoRing = mono.data();
    float* const bandRing = band.data();
    float* const leftRing = dryLeft.data();
    float* const rightRing = dryRight.data();

    for (int i = 0; i < n; ++i)
    {
        // A non-finite sample counts as silence, and none goes beyond 16 (24 dB over full scale):
        // larger ones overflow the power and filter sums into a NaN that would stay until prepare.
        const float xL = usable (left[i]);
        const float xR = right == nullptr ? xL : usable (right[i]);
        const float m = (xL + xR) * 0.5f;
        const auto at = (size_t) (written & mask);
        monoRing[at] = m;
        leftRing[at] = xL;
        rightRing[at] = xR;

        // Band-limited copy for mark alignment: 60 Hz high-pass, then two 1800 Hz low-passes.
        dc += (m - dc) * c60;
        band1 += ((m - dc) - band1) * c1800;
        band2 += (band1 - band2) * c1800;
        bandRing[at] = band2;

        pk = std::max (pk * peakDecay, std::abs (m));

        const double x = m;
        const double y1 = b0 * x + s0;
        s0 = (float) (s1 + b1 * x - a1 * y1);
        s1 = (float) (b2 * x - a2 * y1);
        const double y2 = b0 * y1 + s2;
        s2 = (float) (s3 + b1 * y1 - a1 * y2);
        s3 = (float) (b2 * y1 - a2 * y2);

        ++written;

        if (++decimPhase >= sz.decimation)
        {
            decimPhase = 0;
            decimRing[(size_t) (decimWritePos & (decimRingSize - 1))] = (float) y2;
            ++decimWritePos;
            ++hopCounter;
            if (hopCounter >= sz.detectHop && decimWritePos >= sz.detectWindow)
            {
                hopCounter = 0;
                peak = pk; // the detector's level limit follows the peak
                detect();
            }
        }
    }

    dcState = dc;
    bandState1 = band1;
    bandState2 = band2;
    peak = pk;
    lowpassState[0] = s0;
    lowpassState[1] = s1;
    lowpassState[2] = s2;
    lowpassState[3] = s3;
}

void Analysis::detect()
{
    const int W = sz.detectWindow;
    const int maxLag = sz.maxLag;
    const int64_t dw = decimWritePos;
    constexpr int order = Flattening::order;
    float* raw = detectFrame.data();
    float* frame = flatFrame.data();
    float* cmnd = cmndCurve.data();

    double energy = 0.0;
    for (int k = 0; k < W + order; ++k)
        raw[k] = decimRing[(size_t) ((dw - W - order + k) & (decimRingSize - 1))];
    for (int k = order; k < W + order; ++k)
        energy += (double) raw[k] * raw[k];
    flattening.apply (raw + order, W, frame);

    // Every lag compares two stretches placed symmetrically about the frame's centre, so that
    // whatever the period, the reading belongs to the same instant. The curve is taken on the
    // flattened frame, where a harmonic that a formant made strong no longer makes its own
    // period nearly as clean as the voice's.
    const int len = W - maxLag;
    const int base = maxLag / 2;
    float* diff = differences.data();
    cmnd[0] = 1.0f;
    if (len < 1)
    {
        std::fill (cmnd + 1, cmnd + maxLag + 1, 1.0f);
    }
    else
    {
        symmetricDifferences (frame, base, len, maxLag, diff);
        double runningSum = 0.0;
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            runningSum += diff[tau - 1];
            cmnd[tau] = runningSum > 0.0 ? (float) (diff[tau - 1] * tau / runningSum) : 1.0f;
        }
        // Past the last lag the curve is taken to go on as it ends: a slope still falling there
        // is no dip.
        cmnd[maxLag + 1] = cmnd[maxLag];
    }

    DetectorFrame f;
    f.position = (dw - W + base + len / 2) * sz.decimation;
    f.rms = (float) std::sqrt (energy / W);
    collectCandidates (cmnd, sz.minLag, maxLag, f);
    // The flattened frame's dips are as narrow as its pulses, so the period between the samples
    // is refined on the frame itself, where the dip is as wide as the voice's harmonics allow.
    if (len >= 1)
        for (int c = 0; c < f.count; ++c)
            f.candidates[c].lag = refinedLag (raw + order + base, len, f.candidates[c].lag, maxLag);
    f.levelLimit = std::max (0.025f * peak, 0.0015f);
    // The loosest voicing below (a voiced stretch carried through a breathier frame).
    f.voiceable = f.count > 0 && f.rms > 0.7f * f.levelLimit && f.best < carriedLimit;
    tracker.add (f);
    decideFrames();
}

float Analysis::refinedLag (const float* centre, int len, float lag, int maxLag) const
{
    // centre: where the stretch compared at lag 0 starts (the same placement as detect()).
    const int t = (int) std::lround (lag);
    if (t < 3 || t + 2 > maxLag)
        return lag;
    double d[5];
    for (int k = 0; k < 5; ++k)
    {
        const int tau = t - 2 + k;
        const float* x = centre - tau / 2;
        d[k] = sumSquaredDifference (x, x + tau, len);
    }
    int m = 1;
    for (int k = 2; k <= 3; ++k)
        if (d[k] < d[m])
            m = k;
    const double den = d[m - 1] - 2.0 * d[m] + d[m + 1];
    double refined = t - 2 + m;
    if (den > 1e-20)
        refined += std::clamp ((d[m - 1] - d[m + 1]) * 0.5 / den, -0.5, 0.5);
    return (float) refined;
}

// A grain waits for the mark after its own; that mark waits for the decided track entry at
// the mark before it, and a decision waits for the frames it looks ahead to. The grain starts
// up to half a period before that mark, reaches back 1.25 of its period (10 ms when unvoiced)
// and must be complete before the output reads it, latency samples behind the input. What
// the latency leaves after that reach, the frame's half and the distance from that mark to
// the entry (at most a hop, except for the very first entry: the marks start at 0) is the
// room for the look-ahead.
double Analysis::lookAheadRoom() const
{
    const double hop = (double) sz.detectHop * sz.decimation;
    const double half = (double) (sz.detectWindow / 2) * sz.decimation;
    const double distance = track.empty() ? (double) tracker.oldestPending().position : hop;
    return sz.latency - 32.0 - half - std::max (distance, hop);
}

int Analysis::lookAhead (double reach) const
{
    const double hop = (double) sz.detectHop * sz.decimation;
    return (int) std::clamp (std::floor ((lookAheadRoom() - reach) / hop), 0.0, (double) maxLookAhead);
}

double Analysis::reachOf (const PitchTrackEntry& entry) const
{
    // The grains that follow a decision are of its period, or of the voiced entries before it
    // whose marks may still be waiting for it: a mark is placed up to 1.62 periods and a hop
    // before the newest entry it waits for.
    double reach = entry.voiced ? 1.75 * entry.period : 2.5 * sz.defaultPeriod;
    const double back = 1.62 * 1.05 * sz.longestPeriod + 2.0 * sz.detectHop * sz.decimation;
    for (int k = track.size() - 1; k >= 0 && (double) track[k].position > (double) entry.position - back; --k)
        reach = std::max (reach, track[k].voiced ? 1.75 * 1.25 * track[k].period : 2.5 * sz.defaultPeriod);
    return reach;
}

namespace
{
    // The cleanest candidate of a frame within 7 % of lag, or null.
    const PeriodCandidate* near (const DetectorFrame& f, float lag)
    {
        const PeriodCandidate* found = nullptr;
        for (int c = 0; c < f.count; ++c)
            if (std::abs (f.candidates[c].lag / lag - 1.0f) < 0.07f
                && (found == nullptr || f.candidates[c].value < found->value))
                found = &f.candidates[c];
        return found;
    }
} // namespace

bool Analysis::startsClearly (const DetectorFrame& f, float lag) const
{
    // Loud and periodic enough, and periodic at twice the period too, where the curve reaches
    // it: noise through a resonance (a breath through the vowel's first formant) rings at the
    // resonance's period for a cycle or two, a voice repeats.
    if (!(f.rms > f.levelLimit && f.best < startLimit))
        return false;
    const PeriodCandidate* once = near (f, lag);
    if (once == nullptr || once->value < cleanDip || 2.0f * lag > (float) sz.maxLag - 1.0f)
        return once != nullptr;
    const PeriodCandidate* twice = near (f, 2.0f * lag);
    return twice != nullptr && twice->value < once->value + 0.12f;
}

bool Analysis::clearlyVoicedAhead (float lag, int ahead, bool continuing) const
{
    // The two frames after the oldest pending one, if they are in view, start clearly at lag,
    // or, within a voiced stretch, go on at it.
    if (ahead < 2)
        return false;
    for (int i = 1; i <= 2; ++i)
    {
        const DetectorFrame& next = tracker.pendingFrame (i);
        if (continuing)
        {
            const PeriodCandidate* at = near (next, lag);
            if (!(next.rms > next.levelLimit && at != nullptr && at->value < holdLimit))
                return false;
        }
        else if (!startsClearly (next, lag))
        {
            return false;
        }
    }
    return true;
}

PitchTrackEntry Analysis::entryFor (const DetectorFrame& f, int choice, int ahead) const
{
    const double longest = 1.05 * sz.longestPeriod;
    const bool prevVoiced = !track.empty() && track.newest().voiced;
    const float previousPeriod = track.empty() ? 0.0f : track.newest().period;
    const int shown = choice >= 0 ? choice : 0;
    const float lag = f.count > 0 ? f.candidates[shown].lag : 0.0f;
    const float dmin = f.count > 0 ? f.candidates[shown].value : 1.0f;
    const float period = lag * (float) sz.decimation;

    const bool inRange = sz.shortestPeriod < period && period < longest;
    // A steady voice that loses its period for a frame or two (an irregular pulse, the edge of
    // a consonant) and finds it again goes on as if it had not stopped.
    bool resumes = false;
    if (!prevVoiced && choice >= 0)
        for (int k = track.size() - 1;
             k >= 1 && (double) track[k].position > (double) f.position - resumeGap * sz.sampleRate; --k)
            if (track[k].voiced)
            {
                const float before = track[k].period;
                resumes = track[k - 1].voiced && std::abs (track[k - 1].period / before - 1.0f) < 0.07f
                          && std::abs (period / before - 1.0f) < 0.07f;
                break;
            }
    const bool clear = choice >= 0
                       && (prevVoiced || resumes ? f.rms > f.levelLimit && f.best < holdLimit
                                                 : startsClearly (f, f.candidates[choice].lag));
    bool voiced = choice >= 0 && inRange && clear;

    // A voice that only briefly gets breathier or softer keeps its track if the period holds.
    if (choice >= 0 && inRange && prevVoiced && !clear && f.best < carriedLimit && f.rms > 0.7f * f.levelLimit)
        voiced = std::abs (period / previousPeriod - 1.0f) < 0.07f;
    // And one that is about to start clearly, or to go on at a new period (a note sung legato
    // onto the next): the frames ahead show it. The first frames of a note hold part of what
    // came before it and are rarely clean, though the period is there.
    if (!voiced && choice >= 0 && inRange && f.best < carriedLimit && f.rms > 0.7f * f.levelLimit)
        voiced = clearlyVoicedAhead (lag, ahead, prevVoiced);
    return { f.position, period, dmin, voiced };
}

double Analysis::plausiblePeriod (const DetectorFrame& f) const
{
    // The longest period a frame's choice may still move to as more frames arrive: any of its
    // candidates that costs little more than its cheapest.
    double cheapest = 1e9, longest = 0.0;
    if (!f.voiceable)
        return 0.0;
    for (int c = 0; c < f.count; ++c)
        cheapest = std::min (cheapest, (double) PeriodTracker::costOf (f.candidates[c]));
    for (int c = 0; c < f.count; ++c)
        if (PeriodTracker::costOf (f.candidates[c]) < cheapest + 0.25)
            longest = std::max (longest, (double) f.candidates[c].lag * sz.decimation);
    return longest;
}

float Analysis::previousLag() const
{
    return !track.empty() && track.newest().voiced ? track.newest().period / (float) sz.decimation : 0.0f;
}

void Analysis::decideFrames()
{
    // A frame is decided as late as its own choice allows: with every frame that arrives the
    // choice is made again with one more frame ahead, and it is kept once waiting for another
    // would leave the grains of the chosen period too little time. Where the newest frame moved
    // the choice to a period longer than the frames already waited for allow, the choice is
    // made among the periods that still fit.
    while (tracker.pending() > 0)
    {
        const DetectorFrame f = tracker.oldestPending();
        const int ahead = tracker.pending() - 1;
        int choice = tracker.choose (ahead, previousLag(), 1e9f);
        PitchTrackEntry entry = entryFor (f, choice, ahead);
        if (ahead < maxLookAhead && ahead + 1 <= lookAhead (std::max (reachOf (entry), 1.75 * plausiblePeriod (f))))
            return;
        if (ahead > lookAhead (reachOf (entry)))
        {
            const double hop = (double) sz.detectHop * sz.decimation;
            const double longest = (lookAheadRoom() - ahead * hop) / 1.75;
            const int fitting = tracker.choose (ahead, previousLag(), (float) (longest / sz.decimation));
            if (fitting >= 0)
            {
                choice = fitting;
                entry = entryFor (f, choice, ahead);
            }
        }

        tracker.commit();
        entry.decidedAt = written;
        track.push (entry);
    }
}

int Analysis::takeDroppedMarks()
{
    const int n = droppedMarks;
    droppedMarks = 0;
    return n;
}

int Analysis::trackEntryFor (double position) const
{
    const int count = track.size();
    const double spacing = (double) sz.decimation * sz.detectHop;
    const double guess = std::floor ((position - (double) track[0].position) / spacing);
    int k = (int) std::clamp (guess, 0.0, (double) (count - 1));
    while (k + 1 < count && (double) track[k + 1].position <= position)
        ++k;
    while (k > 0 && (double) track[k].position > position)
        --k;
    return k;
}

double Analysis::alignedPosition (float P) const
{
    const float* a = band.data();
    const auto at = [a, this] (int64_t p) { return a[(size_t) (p & mask)]; };

    const auto half = std::max ((int64_t) std::lround (0.5 * P), (int64_t) 4);
    const int64_t c = std::llround (lastMarkPos);
    const double predicted = lastMarkPos + P;
    const int64_t db = std::llround (predicted);
    const int R = (int) std::clamp (std::lround (0.12 * P), 2L, 31L);
    const int span = (int) (2 * half + 1);
    if ((size_t) span > alignReference.size() || (size_t) (span + 2 * R) > alignCandidate.size())
        return predicted; // cannot happen for periods the detector accepts

    // Both stretches are copied out of the ring once, so the offsets below read contiguous memory.
    double* ref = alignReference.data();
    double* cand = alignCandidate.data();
    for (int j = 0; j < span; ++j)
        ref[j] = at (c - half + j);
    for (int j = 0; j < span + 2 * R; ++j)
        cand[j] = at (db - R - half + j);

    double reference, unused;
    crossAndEnergy (ref, ref, span, unused, reference);
    if (reference < 1e-12)
        return predicted;

    double score[63];
    int best = 0;
    double bestScore = -2.0;
    for (int o = -R; o <= R; ++o)
    {
        double cross, energy;
        crossAndEnergy (ref, cand + (o + R), span, cross, energy);
        const double distance = (double) o / P;
        const double s = (energy > 1e-12 ? cross / std::sqrt (energy * reference) : -1.0) - 2.0 * distance * distance;
        score[o + R] = s;
        if (s > bestScore)
        {
            bestScore = s;
            best = o;
        }
    }
    if (bestScore < 0.5)
        return predicted;

    double delta = 0.0;
    if (best > -R && best < R)
    {
        const double sm = score[best - 1 + R], s0 = score[best + R], sp = score[best + 1 + R];
        const double den = sm - 2.0 * s0 + sp;
        if (std::abs (den) > 1e-12)
            delta = std::clamp ((sm - sp) * 0.5 / den, -0.5, 0.5);
    }
    // The match is a lag from the whole sample the reference was cut at; measured from that
    // sample instead of from the mark itself, every mark would lose the previous one's fraction
    // and the marks would walk through the cycle by up to half a sample a period.
    return lastMarkPos + ((double) (db + best - c) + delta);
}

double Analysis::inPhaseOffset (int64_t at, float P) const
{
    // The first two harmonics over the two periods around `at` (a raised cosine of half-width
    // P), their phases seen from `at`; cosines and sines advanced by rotation.
    const int half = (int) std::ceil (P) - 1;
    const double w = twoPi / P;
    const double c1 = std::cos (w), s1 = std::sin (w), ch = std::cos (0.5 * w), sh = std::sin (0.5 * w);
    double cos1 = std::cos (-half * w), sin1 = std::sin (-half * w);
    double cosh = std::cos (-half * 0.5 * w), sinh = std::sin (-half * 0.5 * w);
    double r1 = 0.0, i1 = 0.0, r2 = 0.0, i2 = 0.0;
    for (int n = -half; n <= half; ++n)
    {
        const double v = (0.5 + 0.5 * cosh) * mono[(size_t) ((at + n) & mask)];
        r1 += v * cos1;
        i1 -= v * sin1;
        r2 += v * (cos1 * cos1 - sin1 * sin1);
        i2 -= v * (2.0 * sin1 * cos1);
        const double cn = cos1 * c1 - sin1 * s1;
        sin1 = sin1 * c1 + cos1 * s1;
        cos1 = cn;
        const double hn = cosh * ch - sinh * sh;
        sinh = sinh * ch + cosh * sh;
        cosh = hn;
    }
    if (!(r1 * r1 + i1 * i1 > 1e-20) || !(r2 * r2 + i2 * i2 > 1e-20))
        return 0.0;
    // From `at` on by d, the phases are phi1 + w d and phi2 + 2 w d: equal at d = (phi1 - phi2) / w,
    // once per period; the one nearest `at`.
    double d = (std::atan2 (i1, r1) - std::atan2 (i2, r2)) / w;
    d -= (double) P * std::round (d / (double) P);
    return d;
}

PitchMark Analysis::nextVoicedMark (float P) const
{
    PitchMark mark;
    mark.voiced = true;
    if (lastMarkVoiced)
    {
        // Lock onto the waveform by correlation with the previous period, so grains stay in phase.
        mark.position = alignedPosition (P);
        mark.period = (float) std::clamp (mark.position - lastMarkPos, 0.8 * P, 1.25 * P);
        return mark;
    }

    // The first voiced mark after silence or noise goes near the strongest peak about a period
    // on, to where the input's first two harmonics are in phase; the marks after it keep that
    // place in the cycle. Cut elsewhere, a grain's new harmonics that fall between two of the
    // input's take something of both with the phases those have at the cut, and where they
    // oppose, the shifted fundamental cancels (by up to 20 dB on a sung A4 shifted up a fourth,
    // which is then heard and read an octave high); where they are in phase they add.
    const auto lo = (int64_t) std::ceil (lastMarkPos + 0.5 * P);
    const auto hi = (int64_t) std::floor (lastMarkPos + 1.5 * P);
    if (hi >= lo)
    {
        int64_t best = lo;
        for (int64_t s = lo + 1; s <= hi; ++s)
            if (band[(size_t) (s & mask)] > band[(size_t) (best & mask)])
                best = s;
        mark.position = (double) best + inPhaseOffset (best, P);
    }
    else
    {
        mark.position = (double) std::llround (lastMarkPos + P);
    }
    mark.period = P;
    return mark;
}

void Analysis::placeMarks()
{
    if (track.empty())
        return;

    for (;;)
    {
        // The period of the stretch from the newest mark on is read from the track entry at that
        // mark, once the track has been decided past it.
        if ((double) track.newest().position <= lastMarkPos)
            break;
        const int k = trackEntryFor (lastMarkPos);
        const auto& entry = track[k];
        PitchMark mark;
        // The mark is placed once the first track entry past the last mark is decided (and, when
        // voiced, the input its alignment reads has arrived), not before the last mark.
        const int decidingEntry = (double) entry.position > lastMarkPos ? k : k + 1;
        int64_t readyAt = std::max (lastMarkReadyAt, track[decidingEntry].decidedAt);
        if (entry.voiced)
        {
            float P = entry.period;
            if (k >= 2 && track[k - 1].voiced && track[k - 2].voiced)
            {
                const float a = entry.period, b = track[k - 1].period, c = track[k - 2].period;
                P = std::max (std::min (a, b), std::min (std::max (a, b), c));
            }
            // The alignment reads up to 0.62 of a period past the predicted mark.
            const double needed = (lastMarkPos + P) + 0.62 * P + 4.0;
            if (needed > (double) written)
                break;
            readyAt = std::max (readyAt, (int64_t) std::ceil (needed));
            mark = nextVoicedMark (P);
        }
        else
        {
            mark.position = lastMarkPos + sz.defaultPeriod;
            mark.period = sz.defaultPeriod;
            mark.voiced = false;
        }
        mark.readyAt = readyAt;
        if (marks.push (mark))
            ++droppedMarks;
        lastMarkPos = mark.position;
        lastMarkVoiced = mark.voiced;
        lastMarkReadyAt = readyAt;
    }
}
} // namespace pax::detail

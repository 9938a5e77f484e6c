#include "Analysis.h"

#include "Kernels.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float cmndThreshold = 0.12f;

    float usable (float x) { return std::isfinite (x) ? std::clamp (x, -16.0f, 16.0f) : 0.0f; }
} // namespace

void Analysis::prepare (const Sizes& sizes)
{
    sz = sizes;
    mask = sz.ringSize - 1;
    for (auto* ring : { &mono, &band, &dryLeft, &dryRight })
        ring->assign ((size_t) sz.ringSize, 0.0f);
    decimRing.assign ((size_t) decimRingSize, 0.0f);
    detectFrame.assign ((size_t) sz.detectWindow, 0.0f);
    cmndCurve.assign ((size_t) sz.maxLag + 2, 0.0f);
    // The alignment compares at most 2 * lround(0.5 P) + 1 samples, P below 1.25 * rate / 75,
    // at up to 31 offsets either side.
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
    float* frame = detectFrame.data();
    float* cmnd = cmndCurve.data();

    double energy = 0.0;
    for (int k = 0; k < W; ++k)
    {
        frame[k] = decimRing[(size_t) ((dw - W + k) & (decimRingSize - 1))];
        energy += (double) frame[k] * frame[k];
    }

    cmnd[0] = 1.0f;
    const int len = W - maxLag;
    if (len < 1)
    {
        std::fill (cmnd + 1, cmnd + maxLag + 1, 1.0f);
    }
    else
    {
        double runningSum = 0.0;
        double four[4];
        for (int tau = 1; tau <= maxLag; ++tau)
        {
            // Four lags at a time share the reads of the frame.
            const int inFour = (tau - 1) % 4;
            if (inFour == 0 && tau + 3 <= maxLag)
                sumSquaredDifference4 (frame, frame + tau, len, four);
            const double d = tau + 3 - inFour <= maxLag ? four[inFour] : sumSquaredDifference (frame, frame + tau, len);
            runningSum += d;
            cmnd[tau] = runningSum > 0.0 ? (float) (d * tau / runningSum) : 1.0f;
        }
    }

    // First dip below the threshold, followed down to its local minimum; else the global minimum.
    int tau = -1;
    for (int t = sz.minLag; t < maxLag; ++t)
    {
        if (cmnd[t] < cmndThreshold)
        {
            tau = t;
            while (tau + 1 < maxLag && cmnd[tau] > cmnd[tau + 1])
                ++tau;
            break;
        }
    }
    if (tau < 0)
    {
        tau = sz.minLag;
        for (int t = sz.minLag + 1; t < maxLag; ++t)
            if (cmnd[t] < cmnd[tau])
                tau = t;
    }

    const float dmin = cmnd[tau];
    double tauFine = tau;
    if (tau >= 2 && tau < maxLag)
    {
        const double a = cmnd[tau - 1], c = cmnd[tau + 1];
        const double den = a - 2.0 * dmin + c;
        if (std::abs (den) > 1e-12)
            tauFine += (a - c) * 0.5 / den;
    }

    float period = (float) (tauFine * sz.decimation);
    const double rms = std::sqrt (energy / W);

    const bool prevVoiced = !track.empty() && track.newest().voiced;
    const float previousPeriod = track.empty() ? 0.0f : track.newest().period;
    const float levelLimit = std::max (0.025f * peak, 0.0015f);
    const float aperiodicityLimit = prevVoiced ? 0.32f : 0.2f;
    const double longest = 1.05 * sz.sampleRate / 75.0;
    const bool inRange = sz.sampleRate / 1000.0 < period && period < longest;

    const bool clear = rms > levelLimit && dmin < aperiodicityLimit;
    bool voiced = inRange && clear;

    // A voice that only briefly gets breathier or softer keeps its track if the period holds.
    if (inRange && prevVoiced && !clear && dmin < 0.45f && rms > 0.7f * levelLimit)
        voiced = std::abs (period / previousPeriod - 1.0f) < 0.07f;

    // Octave errors of the detector are taken back to the previous octave, except against the
    // first reading of a voiced stretch when that reading was clearly less periodic than this
    // one: a note's first frame, part filled with what came before it, often settles on twice
    // the period, and holding that octave would keep the whole note an octave low.
    const int count = track.size();
    const bool previousOpenedTheNote = count == 1 || (count >= 2 && !track[count - 2].voiced);
    const bool previousWasDoubtful = count > 0 && track.newest().aperiodicity > 2.0f * dmin + 0.03f;
    if (voiced && prevVoiced && !(previousOpenedTheNote && previousWasDoubtful))
    {
        const float r = period / previousPeriod;
        if (r > 1.85f && r < 2.15f)
            period *= 0.5f;
        else if (r > 0.46f && r < 0.54f)
            period *= 2.0f;
        period = std::min (period, (float) longest);
    }

    track.push ({ (dw - W / 2) * sz.decimation, period, dmin, voiced });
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

    // The first voiced mark after silence or noise goes to the strongest peak about a period on.
    const auto lo = (int64_t) std::ceil (lastMarkPos + 0.5 * P);
    const auto hi = (int64_t) std::floor (lastMarkPos + 1.5 * P);
    if (hi >= lo)
    {
        int64_t best = lo;
        for (int64_t s = lo + 1; s <= hi; ++s)
            if (band[(size_t) (s & mask)] > band[(size_t) (best & mask)])
                best = s;
        mark.position = (double) best;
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
    const int64_t limit = written - (int64_t) (sz.decimation * (sz.detectWindow * 0.5));
    if (limit <= 2 || track.empty())
        return;
    const auto limitD = (double) (limit - 2);

    for (;;)
    {
        const int k = trackEntryFor (lastMarkPos);
        const auto& entry = track[k];
        PitchMark mark;
        if (entry.voiced)
        {
            float P = entry.period;
            if (k >= 2 && track[k - 1].voiced && track[k - 2].voiced)
            {
                const float a = entry.period, b = track[k - 1].period, c = track[k - 2].period;
                P = std::max (std::min (a, b), std::min (std::max (a, b), c));
            }
            if ((lastMarkPos + P) + 0.62 * P + 2.0 > limitD)
                break;
            mark = nextVoicedMark (P);
        }
        else
        {
            mark.position = lastMarkPos + sz.defaultPeriod;
            if (mark.position > limitD)
                break;
            mark.period = sz.defaultPeriod;
            mark.voiced = false;
        }
        if (marks.push (mark))
            ++droppedMarks;
        lastMarkPos = mark.position;
        lastMarkVoiced = mark.voiced;
    }
}
} // namespace pax::detail

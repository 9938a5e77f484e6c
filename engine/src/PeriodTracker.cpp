#include "PeriodTracker.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
namespace
{
    // A dip this shallow is no period at all, nor one the curve does not rise from by this
    // much on either side.
    constexpr float shallowestDip = 0.6f;
    constexpr float minimumRise = 0.05f;
    // What a period an octave longer costs beyond its depth: a signal periodic in T is also
    // periodic in 2T, so of two equally deep dips the shorter is the pitch.
    constexpr float octaveCost = 0.35f;
    // A dip's depth also counts by its logarithm (above a floor that the refinement between the
    // samples and a voice's jitter leave anyway), so that two dips are told apart by their
    // ratio as well as by their difference. A nearly perfect dip against a fair one at half its
    // lag (0.01 against 0.22: a low voice whose first formant lifts its even harmonics, so that
    // its waveform nearly repeats every half period) is the period; two fair dips (0.2 against
    // 0.35, a voice over a chord) are still told apart by their difference alone.
    constexpr float logDepthWeight = 0.1f;
    constexpr float depthFloor = 0.02f;
    // Cost of moving by d octaves between neighbouring frames: jumpCost * d^2. A voice glides;
    // a reading that jumps by an octave is more likely a slip than the voice.
    constexpr float jumpCost = 1.0f;
    // Cost of leaving the previous frame's decided period, by the same measure: far below a
    // jump between frames, so that a decision that went wrong does not hold the ones after it.
    constexpr float holdCost = 0.25f;
    // A dip at a harmonic's period (a voice whose fundamental a telephone line or a low cut
    // removed nearly repeats every third or fourth of its period, at its strongest harmonic)
    // has a clearly deeper dip at a multiple of its lag, the voice's own period: by as much as
    // that one is deeper beyond a margin, times this, it costs more.
    constexpr float multipleWeight = 3.0f;
    constexpr float multipleMargin = 0.05f;
    constexpr int highestMultiple = 4;
    // Only a nearly perfect repeat at a multiple counts: where another sound (a chord under
    // the voice) makes a fair dip at a multiple of the voice's period, that one is no voice.
    constexpr float nearlyPerfect = 0.12f;
    // The state of a frame that cannot be voiced.
    constexpr int none = DetectorFrame::maxCandidates;
    constexpr int states = DetectorFrame::maxCandidates + 1;

    float localCost (const DetectorFrame& f, int s)
    {
        return s == none ? 0.0f : PeriodTracker::costOf (f.candidates[s]);
    }

    float moveCost (const DetectorFrame& a, int sa, const DetectorFrame& b, int sb)
    {
        if (sa == none || sb == none)
            return 0.0f;
        const float d = a.candidates[sa].octave - b.candidates[sb].octave;
        return jumpCost * d * d;
    }

    bool allowed (const DetectorFrame& f, int s) { return f.voiceable ? s < f.count : s == none; }

    // How much deeper than a dip of this depth the curve falls, nearly to zero, at three and
    // four times its lag where it reaches them (the lowest point near each multiple: a voice's
    // jitter moves them a little). Twice the lag is left to the path: a creak repeats only
    // every two periods, and then four times the lag is twice its repeat and says nothing
    // either.
    float fallAtMultiples (const float* curve, int maxLag, double lag, double depth)
    {
        auto lowestNear = [curve, maxLag] (double at)
        {
            const int spread = std::max (1, (int) (at * 0.02));
            const int from = (int) std::lround (at) - spread, to = (int) std::lround (at) + spread;
            if (to > maxLag)
                return 1.0f;
            float lowest = 1.0f;
            for (int t = from; t <= to; ++t)
                lowest = std::min (lowest, curve[t]);
            return lowest;
        };
        const bool doubled = lowestNear (lag * 2) < nearlyPerfect;
        float fall = 0.0f;
        for (int k = 3; k <= highestMultiple && !(doubled && k % 2 == 0); ++k)
        {
            const float lowest = lowestNear (lag * k);
            if (lowest < nearlyPerfect)
                fall = std::max (fall, (float) depth - lowest);
        }
        return fall;
    }
} // namespace

void collectCandidates (const float* curve, int minLag, int maxLag, DetectorFrame& frame)
{
    frame.count = 0;
    frame.best = 1.0f;
    const int first = std::max (minLag, 1);
    for (int t = first; t < maxLag; ++t)
    {
        const float v = curve[t];
        if (!(v < shallowestDip) || !(v <= curve[t - 1]) || !(v < curve[t + 1]))
            continue;
        // A dip stands out of the curve around it: a ripple on a slope is no period.
        const int reach = std::max (2, t / 4);
        float left = 0.0f, right = 0.0f;
        for (int k = std::max (1, t - reach); k < t; ++k)
            left = std::max (left, curve[k]);
        for (int k = t + 1; k <= std::min (maxLag + 1, t + reach); ++k)
            right = std::max (right, curve[k]);
        if (left < v + minimumRise || right < v + minimumRise)
            continue;
        // Refined between the samples by the parabola through the dip and its neighbours, in
        // place and in depth: where the period falls between two lags, neither lag reaches the
        // bottom of the dip, and the shorter the period the more the fraction costs.
        double lag = t, depth = v;
        const double a = curve[t - 1], c = curve[t + 1];
        const double den = a - 2.0 * v + c;
        if (t >= 2 && den > 1e-12)
        {
            const double offset = std::clamp ((a - c) * 0.5 / den, -0.5, 0.5);
            lag += offset;
            depth = std::max (0.0, v - 0.25 * (a - c) * offset);
        }
        PeriodCandidate p{ (float) lag, (float) depth, (float) std::log2 (lag) };
        p.cost = p.value + logDepthWeight * std::log (p.value + depthFloor) + octaveCost * p.octave
                 + multipleWeight * std::max (0.0f, fallAtMultiples (curve, maxLag, lag, depth) - multipleMargin);
        // Keep the cheapest: insert in order of cost, dropping the dearest when full.
        int at = frame.count;
        while (at > 0 && frame.candidates[at - 1].cost > p.cost)
            --at;
        if (at >= DetectorFrame::maxCandidates)
            continue;
        const int last = std::min (frame.count, DetectorFrame::maxCandidates - 1);
        for (int k = last; k > at; --k)
            frame.candidates[k] = frame.candidates[k - 1];
        frame.candidates[at] = p;
        frame.count = std::min (frame.count + 1, DetectorFrame::maxCandidates);
    }
    for (int k = 0; k < frame.count; ++k)
        frame.best = std::min (frame.best, frame.candidates[k].value);
}

float PeriodTracker::costOf (const PeriodCandidate& c) { return c.cost; }

void PeriodTracker::prepare()
{
    frames.reset (capacity);
    decided = 0;
    cost.assign ((size_t) capacity * states, 0.0f);
    backward.assign ((size_t) capacity * states, 0.0f);
}

void PeriodTracker::add (const DetectorFrame& frame)
{
    if (frames.push (frame))
        decided = std::max (decided - 1, 0);
}

void PeriodTracker::commit()
{
    if (pending() > 0)
        ++decided;
}

int PeriodTracker::choose (int ahead, float previousLag, float longestLag)
{
    if (pending() <= 0)
        return -1;
    const int f = decided;
    const int first = std::max (0, f - behind);
    const int last = std::min (frames.size() - 1, f + std::max (ahead, 0));
    auto at = [this, first] (int j) { return cost.data() + (size_t) (j - first) * states; };
    auto back = [this, first] (int j) { return backward.data() + (size_t) (j - first) * states; };

    // The cheapest path through the frames in view that passes each state of frame f: the best
    // way there from the oldest frame kept, plus the best way on to the newest frame in view.
    for (int j = first; j <= f; ++j)
    {
        const DetectorFrame& frame = frames[j];
        float* here = at (j);
        for (int s = 0; s < states; ++s)
        {
            if (!allowed (frame, s))
            {
                here[s] = 1e30f;
                continue;
            }
            float before = 0.0f;
            if (j > first)
            {
                const DetectorFrame& previous = frames[j - 1];
                const float* there = at (j - 1);
                before = 1e30f;
                for (int t = 0; t < states; ++t)
                    if (allowed (previous, t))
                        before = std::min (before, there[t] + moveCost (previous, t, frame, s));
            }
            here[s] = localCost (frame, s) + before;
        }
    }
    for (int j = last; j >= f; --j)
    {
        const DetectorFrame& frame = frames[j];
        float* here = back (j);
        for (int s = 0; s < states; ++s)
        {
            if (!allowed (frame, s))
            {
                here[s] = 1e30f;
                continue;
            }
            float next = 0.0f;
            if (j < last)
            {
                const DetectorFrame& after = frames[j + 1];
                const float* there = back (j + 1);
                next = 1e30f;
                for (int t = 0; t < states; ++t)
                    if (allowed (after, t))
                        next = std::min (next, moveCost (frame, s, after, t) + there[t]);
            }
            here[s] = (j == f ? 0.0f : localCost (frame, s)) + next;
        }
    }

    const DetectorFrame& frame = frames[f];
    const float previousOctave = previousLag > 0.0f ? std::log2 (previousLag) : 0.0f;
    int choice = none;
    float best = 1e30f;
    for (int s = 0; s < states; ++s)
    {
        if (!allowed (frame, s) || (s != none && frame.candidates[s].lag > longestLag))
            continue;
        float c = at (f)[s] + back (f)[s];
        // What was decided before holds the choice a little where the frames leave it open.
        if (previousLag > 0.0f && s != none)
        {
            const float d = frame.candidates[s].octave - previousOctave;
            c += holdCost * d * d;
        }
        if (c < best)
        {
            best = c;
            choice = s;
        }
    }
    return choice == none ? -1 : choice;
}
} // namespace pax::detail

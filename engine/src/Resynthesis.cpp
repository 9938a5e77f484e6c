#include "Resynthesis.h"

#include "Analysis.h"
#include "TargetPitch.h"
#include "pax/Engine.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{
namespace
{
    constexpr double pi = 3.141592653589793;

    // 4-point Catmull-Rom read of a ring at a fractional position.
    float readCubic (const float* ring, int64_t mask, double q)
    {
        const auto j = (int64_t) std::floor (q);
        const auto f = (float) (q - (double) j);
        const float ym = ring[(j - 1) & mask], y0 = ring[j & mask];
        const float y1 = ring[(j + 1) & mask], y2 = ring[(j + 2) & mask];
        const float c3 = (y2 - ym) * 0.5f + (y0 - y1) * 1.5f;
        const float c2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c1 = (y1 - ym) * 0.5f;
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

    // One side of the grain: samples i in [from, to), offsets x = (i - L) + fr all on the same
    // side of the mark, windowed by a raised cosine of half-width w. The cosine is advanced by
    // a rotation instead of being evaluated per sample; it drifts by a few parts in 1e13 over a
    // grain, far below the float the window is rounded to.
    void cutSide (float* grain, int from, int to, int L, double fr, double w, double markPos, const float* mono,
                  int64_t mask)
    {
        if (from >= to)
            return;
        const double step = pi / w;
        const double x0 = (double) (from - L) + fr;
        double c = std::cos (step * x0), s = std::sin (step * x0);
        const double cs = std::cos (step), ss = std::sin (step);
        for (int i = from; i < to; ++i)
        {
            const double x = (double) (i - L) + fr;
            float sample = 0.0f;
            if (std::abs (x) < w)
            {
                const auto win = (float) (0.5 * c + 0.5);
                if (win != 0.0f)
                    sample = readCubic (mono, mask, markPos + x) * win;
            }
            grain[i] = sample;
            const double cn = c * cs - s * ss;
            s = s * cs + c * ss;
            c = cn;
        }
    }
} // namespace

// Grain sample i is the input around the mark at offset x = (i - L) + fr, windowed by a raised
// cosine reaching zero T0 before and T after the mark.
void Resynthesis::cutGrain (float* grain, int c, int L, double fr, float T0, float T, double markPos,
                            const float* mono, int64_t mask)
{
    // x < 0 exactly for i < L, and for i = L only when fr < 0.
    const int split = fr < 0.0 ? L + 1 : L;
    cutSide (grain, 0, std::min (split, c), L, fr, T0, markPos, mono, mask);
    cutSide (grain, std::min (split, c), c, L, fr, T, markPos, mono, mask);
}

void Resynthesis::prepare (const Sizes& sizes)
{
    sz = sizes;
    output.assign ((size_t) sz.ringSize, 0.0f);
    grainBuffer.assign ((size_t) sz.grainLength, 0.0f);
    warp.prepare (sz.fftSize);
    synthPos = 0.0;
    markCursor = 0;
}

void Resynthesis::run (Analysis& analysis, TargetPitch& target, const Fft& fft, const Params& params)
{
    markCursor = std::max ((int64_t) 0, markCursor - analysis.takeDroppedMarks());
    const auto& marks = analysis.pitchMarks();
    if (marks.empty())
        return;

    const float formantRatio = params.formant < -12.0f ? 0.5f : std::exp2 (std::min (params.formant, 12.0f) / 12.0f);
    const auto limit2 = (double) (analysis.writePos() - 2);
    const float* mono = analysis.monoRing();
    const int64_t mask = analysis.ringMask();
    float* grain = grainBuffer.data();

    for (;;)
    {
        const int count = marks.size();
        if (markCursor >= count)
            markCursor = count - 1;
        const double t = synthPos;

        // The nearest mark; while the newest is still the nearest, the grain waits for the next one.
        int k = -1;
        for (int64_t j = markCursor + 1; j < count; ++j)
        {
            if (std::abs (marks[(int) j - 1].position - t) < std::abs (marks[(int) j].position - t))
            {
                k = (int) j - 1;
                break;
            }
            markCursor = j;
        }
        if (k < 0 || t > marks.newest().position)
            break;

        const PitchMark& mark = marks[k];
        const bool voiced = mark.voiced;
        float T0, T, ratio;
        if (voiced)
        {
            T0 = mark.period;
            const PitchMark& next = marks[k + 1];
            T = next.voiced ? (float) std::clamp (next.position - mark.position, 0.8 * T0, 1.25 * T0) : T0;
            if (mark.position + T + 4.0 >= limit2)
                break;
            ratio = target.voicedGrain (T, synthPos, params);
            if (!std::isfinite (ratio))
                ratio = 1.0f;
        }
        else
        {
            if (mark.position + 2.0 * sz.defaultPeriod + 4.0 >= limit2)
                break;
            target.unvoicedGrain();
            T0 = T = 2.0f * sz.defaultPeriod;
            ratio = 1.0f;
        }
        target.prevGrainVoiced = voiced;

        const float envelopeRatio = std::clamp ((params.link && voiced ? ratio : 1.0f) * formantRatio, 0.5f, 2.0f);
        const float hop = voiced ? T / ratio : sz.defaultPeriod;
        const double gain = voiced ? std::sqrt ((double) hop / ((T0 + T) / 2.0f)) : (double) (hop / T);

        const int L = std::min ((int) std::ceil (std::max (T, T0)), (sz.grainLength - 4) / 2);
        const double base = std::floor (t);
        const double fr = base - t;
        const int c = 2 * L + 2;

        cutGrain (grain, c, L, fr, T0, T, mark.position, mono, mask);

        if (std::abs (envelopeRatio - 1.0f) > 0.002f)
        {
            const float smoothing = voiced ? (T0 + T) / 4.0f : (float) (0.0008 * sz.sampleRate);
            warp.apply (grain, c, L, smoothing, envelopeRatio, fft);
        }

        const auto start = (int64_t) base - L;
        const auto g = (float) gain;
        const auto first = (size_t) (start & mask);
        if (first + (size_t) c <= output.size())
        {
            float* out = output.data() + first;
            for (int i = 0; i < c; ++i)
                out[i] += grain[i] * g;
        }
        else
        {
            for (int i = 0; i < c; ++i)
                output[(size_t) ((start + i) & mask)] += grain[i] * g;
        }

        if (!(hop > 0.0f) || !std::isfinite (hop))
            break;
        synthPos += hop;
    }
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

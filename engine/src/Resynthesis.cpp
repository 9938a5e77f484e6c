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

    // 4-point Catmull-Rom interpolation between y0 and y1 at fraction f.
    inline float cubic (float ym, float y0, float y1, float y2, float f)
    {
        const float c3 = (y2 - ym) * 0.5f + (y0 - y1) * 1.5f;
        const float c2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const float c1 = (y1 - ym) * 0.5f;
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

    // One side of the grain: samples i in [from, to), offsets x = (i - L) + fr all on the same
    // side of the mark, windowed by a raised cosine of half-width w. The cosine is advanced by
    // a rotation instead of being evaluated per sample; it drifts by a few parts in 1e13 over a
    // grain, far below the float the window is rounded to. The read positions markPos + x all
    // share one fraction (up to double rounding), so the interpolation runs as a filter over
    // consecutive ring samples.
    void cutSide (float* grain, float* window, int from, int to, int L, double fr, double w, double markPos,
                  const float* mono, int64_t mask)
    {
        const int n = to - from;
        if (n <= 0)
            return;
        const double step = pi / w;
        const double x0 = (double) (from - L) + fr;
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

        const double q0 = markPos + x0;
        const auto j0 = (int64_t) std::floor (q0);
        const auto f = (float) (q0 - (double) j0);
        float* out = grain + from;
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
} // namespace

// Grain sample i is the input around the mark at offset x = (i - L) + fr, windowed by a raised
// cosine reaching zero T0 before and T after the mark.
void Resynthesis::cutGrain (float* grain, int c, int L, double fr, float T0, float T, double markPos,
                            const float* mono, int64_t mask)
{
    float* window = windowBuffer.data();
    // x < 0 exactly for i < L, and for i = L only when fr < 0.
    const int split = fr < 0.0 ? L + 1 : L;
    cutSide (grain, window, 0, std::min (split, c), L, fr, T0, markPos, mono, mask);
    cutSide (grain, window, std::min (split, c), c, L, fr, T, markPos, mono, mask);
}

void Resynthesis::prepare (const Sizes& sizes)
{
    sz = sizes;
    output.assign ((size_t) sz.ringSize, 0.0f);
    // Room for a reshaped grain with its spread, which the warp keeps within its transform.
    grainBuffer.assign ((size_t) std::max (sz.grainLength, sz.fftSize), 0.0f);
    windowBuffer.assign ((size_t) sz.grainLength, 0.0f);
    warp.prepare (sz.fftSize);
    synthPos = 0.0;
    markCursor = 0;
    unreadFrom = 0;
    grainMade = false;
    snapAgain = false;
}

void Resynthesis::run (Analysis& analysis, TargetPitch& target, const Fft& fft, const Params& params)
{
    // This call's output is read after it from the block's start minus the latency on; what
    // is before that was read in earlier calls, and a grain's far spread must not land there.
    const int64_t readFrom = unreadFrom;
    unreadFrom = analysis.writePos() - sz.latency;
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
        double t = synthPos;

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

        // Where the voicing changes (and at the very first grain), the grain moves forward onto
        // the nearest mark of the new kind, so that each stretch leaves the synthesis exactly
        // `latency` behind its input instead of up to half a period early or late (which would
        // comb-filter against the dry signal in a mix). Where the marks' spacing leaves the
        // range a grain's hop is clamped to (the first marks of a note often carry twice the
        // true period until the detector settles), the hop lands between marks, so the grain
        // after it is placed on its mark once more.
        const bool snap = marks[k].voiced != target.prevGrainVoiced || !grainMade || snapAgain;
        if (snap)
        {
            int ahead = marks[k].position >= t ? k : k + 1;
            if (ahead < count && marks[ahead].voiced == marks[k].voiced && marks[ahead].position > t)
            {
                synthPos = t = marks[ahead].position;
                if (ahead != k)
                    continue; // look for the nearest mark again from the new position
            }
        }
        grainMade = true;
        snapAgain = false;

        const PitchMark& mark = marks[k];
        const bool voiced = mark.voiced;
        float T0, T, ratio;
        if (voiced)
        {
            T0 = mark.period;
            const PitchMark& next = marks[k + 1];
            const double spacing = next.position - mark.position;
            T = next.voiced ? (float) std::clamp (spacing, 0.8 * T0, 1.25 * T0) : T0;
            if (mark.position + T + 4.0 >= limit2)
            {
                snapAgain = snap; // this grain is tried again later, and placed again then
                break;
            }
            snapAgain = next.voiced && (spacing < 0.8 * T0 || spacing > 1.25 * T0);
            ratio = target.voicedGrain (T, synthPos, params);
            if (!std::isfinite (ratio))
                ratio = 1.0f;
        }
        else
        {
            if (mark.position + 2.0 * sz.defaultPeriod + 4.0 >= limit2)
            {
                snapAgain = snap;
                break;
            }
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

        int spread = 0;
        if (std::abs (envelopeRatio - 1.0f) > 0.002f)
        {
            const float smoothing = voiced ? (T0 + T) / 4.0f : (float) (0.0008 * sz.sampleRate);
            spread = warp.apply (grain, c, L, smoothing, envelopeRatio, fft, (int) grainBuffer.size());
        }

        const auto start = (int64_t) base - L - spread;
        const auto g = (float) gain;
        const int skip = (int) std::clamp (readFrom - start, (int64_t) 0, (int64_t) (c + 2 * spread));
        const int n = c + 2 * spread - skip;
        const auto first = (size_t) ((start + skip) & mask);
        const float* in = grain + skip;
        if (first + (size_t) n <= output.size())
        {
            float* out = output.data() + first;
            for (int i = 0; i < n; ++i)
                out[i] += in[i] * g;
        }
        else
        {
            for (int i = 0; i < n; ++i)
                output[(size_t) ((start + skip + i) & mask)] += in[i] * g;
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

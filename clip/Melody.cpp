#include "clip/Melody.h"

#include "pax/Params.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brovik::melody
{
namespace
{
    // Unvoiced gaps this short inside singing are the detector losing a cycle or two (at a
    // sudden note change, a hard consonant), not the end of a stretch.
    constexpr double kBridgeSeconds = 0.025;
    // Half the window over which a frame's pitch movement is measured.
    constexpr double kSlopeHalfWindow = 0.02;
    // How fast a pitch may move (semitones per second) and still count half as held. Much
    // faster movement counts for almost nothing: in a slide the voice is between notes.
    constexpr double kHeldSlope = 2.0;
    // Squared distance (semitones) beyond which a frame costs no more.
    constexpr double kFarCost = 4.0;
    // The price of a note change, in squared semitones times seconds of held pitch: a held
    // stretch must sit a semitone away for about 30 ms to be worth a note of its own.
    constexpr double kChangeCost = 0.015;

    // Half the window a note's pitch is averaged over before its median is taken: about half a
    // vibrato cycle, so that the median finds the vibrato's centre whatever its phase.
    constexpr double kVibratoHalfCycle = 0.09;
    // What a frame in full movement still counts for in a note's pitch, against 1 for a held
    // one: enough that a note sung only in movement still has a pitch, too little for a scoop,
    // a fall or a turn to pull a held pitch off its semitone.
    constexpr double kMovingShare = 0.02;

    // A note whose median lies this far (semitones) or further from its nearest semitone is sung
    // between two: which one it rounds to then hangs on a few cents, so it takes the one that a
    // hard chromatic QUANTIZE holds the voice on for longer within it, the note a producer hears
    // in the tuned take.
    constexpr double kBetweenSemitones = 0.25;

    float usablePitch (float note) { return std::isfinite (note) && note > 0.0f && note < 200.0f ? note : 0.0f; }

    struct Frames
    {
        double hopSeconds = 0.002;
        std::vector<float> pitch;   // 0 for frames without a pitch (bridged gaps)
        std::vector<double> weight; // how much each frame's pitch counts, 0 without a pitch
        std::vector<int> snapped;   // the semitone a hard chromatic QUANTIZE holds, 0 without a pitch
    };

    // A stretch [first, last] of frames: voiced, with gaps shorter than kBridgeSeconds inside.
    struct Stretch
    {
        size_t first, last;
    };

    std::vector<Stretch> stretchesOf (const PitchTrack& track)
    {
        const auto& p = track.note;
        const size_t bridge = (size_t) std::ceil (kBridgeSeconds * track.sampleRate / track.hop);
        std::vector<Stretch> out;
        size_t f = 0;
        while (f < p.size())
        {
            if (p[f] <= 0.0f)
            {
                ++f;
                continue;
            }
            Stretch s{ f, f };
            size_t g = f + 1;
            for (;;)
            {
                while (g < p.size() && p[g] > 0.0f)
                    s.last = g++;
                size_t h = g;
                while (h < p.size() && p[h] <= 0.0f)
                    ++h;
                if (h >= p.size() || h - g >= bridge)
                    break;
                g = h;
            }
            out.push_back (s);
            f = s.last + 1;
        }
        return out;
    }

    // Least-squares slope (semitones per second) of the pitched frames within the window.
    double slopeAt (const std::vector<float>& pitch, size_t f, size_t first, size_t last, size_t half,
                    double hopSeconds)
    {
        const size_t a = f - std::min (f - first, half), b = std::min (last, f + half);
        double n = 0, st = 0, sp = 0, stt = 0, stp = 0;
        for (size_t g = a; g <= b; ++g)
        {
            if (pitch[g] <= 0.0f)
                continue;
            const double t = ((double) g - (double) f) * hopSeconds;
            n += 1.0;
            st += t;
            sp += pitch[g];
            stt += t * t;
            stp += t * pitch[g];
        }
        const double den = n * stt - st * st;
        return n >= 3.0 && den > 0.0 ? (n * stp - st * sp) / den : 0.0;
    }

    // The pitch frames [a, b] are sung at: the median of the pitch averaged over a vibrato
    // cycle, each frame counting by how held it is, so that the glides into and out of the note
    // and the turns within it leave the held pitch alone. 0 when no frame has a pitch.
    double notePitch (const Frames& fr, size_t a, size_t b)
    {
        const auto shareOf = [&] (size_t f) { return fr.pitch[f] > 0.0f ? fr.weight[f] + kMovingShare : 0.0; };
        std::vector<double> sum (b - a + 2, 0.0), total (b - a + 2, 0.0);
        for (size_t f = a; f <= b; ++f)
        {
            sum[f - a + 1] = sum[f - a] + shareOf (f) * fr.pitch[f];
            total[f - a + 1] = total[f - a] + shareOf (f);
        }
        const auto half = (size_t) std::lround (kVibratoHalfCycle / fr.hopSeconds);
        std::vector<std::pair<double, double>> averaged; // pitch, share
        double shares = 0.0;
        for (size_t f = a; f <= b; ++f)
        {
            if (fr.pitch[f] <= 0.0f)
                continue;
            const size_t from = f - std::min (f - a, half) - a, to = std::min (b, f + half) - a + 1;
            averaged.emplace_back ((sum[to] - sum[from]) / (total[to] - total[from]), shareOf (f));
            shares += shareOf (f);
        }
        if (averaged.empty())
            return 0.0;
        std::sort (averaged.begin(), averaged.end());
        double below = 0.0;
        for (const auto& [pitch, share] : averaged)
        {
            below += share;
            if (below >= 0.5 * shares)
                return pitch;
        }
        return averaged.back().first;
    }

    // The semitone of a note sung at `pitch` over frames [a, b]: the nearest, or for a note sung
    // between two semitones the one QUANTIZE holds it on longer (the nearest when both as long).
    int semitoneOf (const Frames& fr, size_t a, size_t b, double pitch)
    {
        const int nearest = (int) std::lround (pitch);
        if (std::abs (pitch - nearest) < kBetweenSemitones)
            return nearest;
        const int below = (int) std::floor (pitch), above = below + 1;
        size_t onBelow = 0, onAbove = 0;
        for (size_t f = a; f <= b; ++f)
        {
            onBelow += fr.snapped[f] == below ? 1 : 0;
            onAbove += fr.snapped[f] == above ? 1 : 0;
        }
        return onBelow > onAbove ? below : onAbove > onBelow ? above : nearest;
    }

    // One note per run of frames that the cheapest path keeps on one semitone: a frame costs
    // its weight times its squared distance from the path's semitone, every change of semitone
    // costs kChangeCost. Returns the frame index at which each run starts.
    std::vector<size_t> cheapestRuns (const Frames& fr, size_t first, size_t last, double hopSeconds)
    {
        float lo = std::numeric_limits<float>::max(), hi = 0.0f;
        for (size_t f = first; f <= last; ++f)
            if (fr.pitch[f] > 0.0f)
            {
                lo = std::min (lo, fr.pitch[f]);
                hi = std::max (hi, fr.pitch[f]);
            }
        const int base = (int) std::floor (lo) - 1;
        const int states = std::min ((int) std::ceil (hi) + 1 - base + 1, 140);
        const size_t count = last - first + 1;

        std::vector<double> cost ((size_t) states, 0.0), next ((size_t) states);
        std::vector<uint8_t> changed (count * (size_t) states, 0);
        std::vector<int> bestBefore (count, 0);
        for (size_t i = 0; i < count; ++i)
        {
            const size_t f = first + i;
            int best = 0;
            for (int s = 1; s < states; ++s)
                if (cost[(size_t) s] < cost[(size_t) best])
                    best = s;
            bestBefore[i] = best;
            const double viaChange = cost[(size_t) best] + kChangeCost;
            for (int s = 0; s < states; ++s)
            {
                double c = cost[(size_t) s];
                if (i > 0 && viaChange < c)
                {
                    c = viaChange;
                    changed[i * (size_t) states + (size_t) s] = 1;
                }
                if (fr.pitch[f] > 0.0f)
                {
                    const double d = (double) fr.pitch[f] - (double) (base + s);
                    c += hopSeconds * fr.weight[f] * std::min (d * d, kFarCost);
                }
                next[(size_t) s] = c;
            }
            std::swap (cost, next);
        }

        int s = 0;
        for (int t = 1; t < states; ++t)
            if (cost[(size_t) t] < cost[(size_t) s])
                s = t;
        std::vector<size_t> starts;
        for (size_t i = count; i-- > 0;)
        {
            if (i == 0)
                starts.push_back (first);
            else if (changed[i * (size_t) states + (size_t) s])
            {
                starts.push_back (first + i);
                s = bestBefore[i];
            }
        }
        std::reverse (starts.begin(), starts.end());
        return starts;
    }

    struct Run
    {
        size_t first, last;
        double pitch; // see notePitch
    };

    // The path may change note anywhere between the last held frame of one note and the first
    // of the next (frames in rapid movement cost next to nothing): the change goes where the
    // pitch first passes the middle of the two notes, or to the middle of a gap without pitch.
    void placeChanges (std::vector<Run>& runs, const Frames& fr)
    {
        constexpr double held = 0.5;
        for (size_t i = 1; i < runs.size(); ++i)
        {
            auto& before = runs[i - 1];
            auto& after = runs[i];
            size_t from = after.first, to = after.first; // the frames the change may fall between
            while (from > before.first && fr.weight[from - 1] < held)
                --from;
            while (to < after.last && fr.weight[to] < held)
                ++to;
            if (from >= to)
                continue;
            const double a = std::round (before.pitch), b = std::round (after.pitch), mid = 0.5 * (a + b);
            size_t at = from + (to - from) / 2;
            for (size_t f = from; f < to; ++f)
                if (fr.pitch[f] > 0.0f && (b > a ? fr.pitch[f] >= mid : fr.pitch[f] <= mid))
                {
                    at = f;
                    break;
                }
            if (at <= before.first || at > after.last)
                continue;
            before.last = at - 1;
            after.first = at;
        }
        for (auto& r : runs)
            r.pitch = notePitch (fr, r.first, r.last);
    }

    // Runs shorter than the shortest note join the neighbour nearer in pitch; then neighbours
    // on the same semitone become one.
    void tidy (std::vector<Run>& runs, const Frames& fr, size_t shortest)
    {
        for (;;)
        {
            size_t victim = runs.size();
            for (size_t i = 0; i < runs.size(); ++i)
                if (runs[i].last - runs[i].first + 1 < shortest
                    && (victim == runs.size() || runs[i].last - runs[i].first < runs[victim].last - runs[victim].first))
                    victim = i;
            if (victim == runs.size() || runs.size() < 2)
                break;
            size_t into;
            if (victim == 0)
                into = 1;
            else if (victim + 1 == runs.size())
                into = victim - 1;
            else
                into = std::abs (runs[victim - 1].pitch - runs[victim].pitch)
                               <= std::abs (runs[victim + 1].pitch - runs[victim].pitch)
                           ? victim - 1
                           : victim + 1;
            auto& keep = runs[into];
            keep.first = std::min (keep.first, runs[victim].first);
            keep.last = std::max (keep.last, runs[victim].last);
            keep.pitch = notePitch (fr, keep.first, keep.last);
            runs.erase (runs.begin() + (std::ptrdiff_t) victim);
        }
        const auto semitone = [&] (const Run& r) { return semitoneOf (fr, r.first, r.last, r.pitch); };
        for (size_t i = 1; i < runs.size();)
        {
            if (semitone (runs[i]) == semitone (runs[i - 1]))
            {
                runs[i - 1].last = runs[i].last;
                runs[i - 1].pitch = notePitch (fr, runs[i - 1].first, runs[i - 1].last);
                runs.erase (runs.begin() + (std::ptrdiff_t) i);
            }
            else
                ++i;
        }
    }
} // namespace

std::vector<Note> segment (const PitchTrack& track)
{
    std::vector<Note> notes;
    if (track.note.empty() || track.hop <= 0 || !(track.sampleRate > 0.0))
        return notes;

    const double hopSeconds = track.hop / track.sampleRate;
    const size_t shortest = (size_t) std::ceil (kShortestNoteSeconds / hopSeconds - 1e-9);
    const size_t half = std::max<size_t> (1, (size_t) std::lround (kSlopeHalfWindow / hopSeconds));

    Frames fr;
    fr.hopSeconds = hopSeconds;
    fr.pitch.resize (track.note.size());
    for (size_t f = 0; f < track.note.size(); ++f)
        fr.pitch[f] = usablePitch (track.note[f]);
    fr.weight.assign (fr.pitch.size(), 0.0);
    fr.snapped = hardTuned (track);

    for (const auto& s : stretchesOf ({ track.sampleRate, track.hop, track.firstAt, fr.pitch }))
    {
        size_t voiced = 0;
        for (size_t f = s.first; f <= s.last; ++f)
            if (fr.pitch[f] > 0.0f)
            {
                const double r = slopeAt (fr.pitch, f, s.first, s.last, half, hopSeconds) / kHeldSlope;
                fr.weight[f] = 1.0 / (1.0 + r * r * r * r);
                ++voiced;
            }
        if (voiced < shortest)
            continue;

        const auto starts = cheapestRuns (fr, s.first, s.last, hopSeconds);
        std::vector<Run> runs;
        for (size_t i = 0; i < starts.size(); ++i)
        {
            const size_t a = starts[i], b = i + 1 < starts.size() ? starts[i + 1] - 1 : s.last;
            runs.push_back ({ a, b, notePitch (fr, a, b) });
        }
        placeChanges (runs, fr);
        tidy (runs, fr, shortest);

        for (const auto& r : runs)
        {
            if (r.pitch <= 0.0)
                continue;
            Note n;
            n.note = semitoneOf (fr, r.first, r.last, r.pitch);
            n.cents = (float) std::clamp ((r.pitch - n.note) * 100.0, -50.0, 50.0);
            n.start = std::max<int64_t> (0, track.sampleOf (r.first) - track.hop / 2);
            n.end = track.sampleOf (r.last) + (track.hop + 1) / 2;
            if (!notes.empty())
                n.start = std::max (n.start, notes.back().end);
            if (n.end > n.start)
                notes.push_back (n);
        }
    }
    return notes;
}

std::vector<int> hardTuned (const PitchTrack& track)
{
    std::vector<int> snapped (track.note.size(), 0);
    int held = 0;
    for (size_t f = 0; f < track.note.size(); ++f)
    {
        const float pitch = usablePitch (track.note[f]);
        if (pitch <= 0.0f)
        {
            held = 0;
            continue;
        }
        if (held == 0 || !(std::abs (pitch - (float) held) < pax::kQuantizeHold))
            held = (int) std::ceil (pitch - 0.5f); // the nearest; a tie to the lower
        snapped[f] = held;
    }
    return snapped;
}

void setVelocities (std::vector<Note>& notes, const float* left, const float* right, int64_t numSamples)
{
    for (auto& n : notes)
    {
        const int64_t a = std::clamp<int64_t> (n.start, 0, numSamples), b = std::clamp<int64_t> (n.end, 0, numSamples);
        double sum = 0.0;
        int64_t count = 0;
        for (int64_t i = a; i < b; ++i)
        {
            const double l = left != nullptr && std::isfinite (left[i]) ? left[i] : 0.0;
            const double r = right != nullptr && std::isfinite (right[i]) ? right[i] : l;
            sum += 0.5 * (l * l + r * r);
            ++count;
        }
        const double db = count > 0 && sum > 0.0 ? 10.0 * std::log10 (sum / (double) count) : -120.0;
        n.velocity = (int) std::clamp (std::lround (1.0 + 126.0 * (db + 60.0) / 60.0), 1L, 127L);
    }
}

Transcription transcribe (const float* left, const float* right, int64_t numSamples, double sampleRate,
                          const std::function<bool()>& stale)
{
    Transcription t;
    const auto track = trackPitch (left, right, numSamples, sampleRate, stale);
    t.sampleRate = track.sampleRate;
    if (stale && stale())
        return t;
    t.notes = segment (track);
    setVelocities (t.notes, left, right, numSamples);
    return t;
}

std::vector<Note> notesWithin (const std::vector<Note>& notes, int64_t from, int64_t to, double sampleRate)
{
    std::vector<Note> out;
    const auto shortest = (int64_t) std::ceil (kShortestNoteSeconds * (sampleRate > 0.0 ? sampleRate : 48000.0));
    for (auto n : notes)
    {
        n.start = std::max (n.start, from);
        n.end = std::min (n.end, to);
        if (n.end - n.start >= shortest)
            out.push_back (n);
    }
    return out;
}
} // namespace brovik::melody

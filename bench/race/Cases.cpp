/*
 * Works out, sample by sample, the pitch a shifted clip should have, so that an output can be
 * judged against it. makeJob takes one case and one clip, fills in the engine settings for the
 * case's mode and derives the expected pitch from the clip's own pitch contour. From that pitch
 * come the ratio to the input and a running count of unusable samples, which Job::scorable reads
 * to accept or reject a window. Zero or less in the contour means unvoiced.
 */
#include "Cases.h"

#include <algorithm>
#include <cmath>

namespace race
{
namespace
{
    // Bit k stands for pitch class k: 2741 has bits 0, 2, 4, 5, 7, 9 and 11 set.
    constexpr uint16_t kCMajor = 2741;

    // The second modulo keeps the shift count in 0..11 for negative notes: -1 gives 11, not -1.
    bool inCMajor (int note) { return ((kCMajor >> (((note % 12) + 12) % 12)) & 1) != 0; }

    // Nearest C-major note; on a tie the lower note.
    int snapCMajor (double desired)
    {
        const int k0 = (int) std::lround (desired);
        int best = k0;
        double bestDist = 1e9;
        // Scanning upwards with a strict comparison settles ties: 61.0 is as far from 60 as from
        // 62, and 60 is met first.
        for (int c = k0 - 7; c <= k0 + 7; ++c)
            if (inCMajor (c) && std::abs (c - desired) < bestDist)
            {
                bestDist = std::abs (c - desired);
                best = c;
            }
        return best;
    }

    // A melody for MIDI mode over the clip: notes of 0.7 s, a legato overlap, a short note
    // pressed over a held one (last-note priority: it sounds, then the held one returns),
    // and stretches with no note held (the voice keeps its own pitch).
    std::vector<NoteEvent> midiMelody (const Clip& clip)
    {
        const bool female = clip.name == "female";
        const int base = female ? 60 : 48;
        const int steps[] = { 0, 4, 7, 5, 2, -1, -3, 4, 9, 7 };
        std::vector<NoteEvent> ev;
        const double total = clip.seconds();
        auto add = [&] (double on, double off, int note)
        {
            ev.push_back ({ (int64_t) std::llround (on * clip.rate), note, true });
            ev.push_back ({ (int64_t) std::llround (off * clip.rate), note, false });
        };
        double t = 0.1;
        // A held note of 1.4 s may be released after the clip ends; makeJob never reaches such an
        // event.
        for (int i = 0; t + 1.0 < total; ++i)
        {
            const int note = base + steps[i % 10];
            switch (i % 5)
            {
                case 0:
                    add (t, t + 0.7, note);
                    t += 0.7;
                    break;
                case 1:
                    add (t, t + 0.9, note);
                    t += 0.7;
                    break; // overlaps the next note by 0.2 s
                case 2:
                    add (t, t + 1.4, note);
                    add (t + 0.45, t + 0.95, note + 2); // pressed over the held note
                    t += 1.4;
                    break;
                case 3:
                    add (t, t + 0.7, note);
                    t += 0.7;
                    break;
                default:
                    t += 0.8;
                    break; // nothing held
            }
        }
        // Overlapping notes are added out of time order, but makeJob walks the events with a
        // single forward cursor. Stability keeps a release ahead of a press that falls on the same
        // sample.
        std::stable_sort (ev.begin(), ev.end(),
                          [] (const NoteEvent& a, const NoteEvent& b) { return a.sample < b.sample; });
        return ev;
    }
} // namespace

// Each row holds a name, a kind, semitones and a formant shift. The tune and robot branches of
// makeJob read neither number.
std::vector<Case> raceCases()
{
    return {
        { "+5", Kind::transpose, 5.0, 0.0 },       { "-12", Kind::transpose, -12.0, 0.0 },
        { "+12", Kind::transpose, 12.0, 0.0 },     { "tune C major", Kind::tune, 0.0, 0.0 },
        { "formant +5", Kind::formant, 0.0, 5.0 }, { "formant -5", Kind::formant, 0.0, -5.0 },
        { "robot", Kind::robot, 0.0, 0.0 },        { "midi", Kind::midi, 0.0, 0.0 },
    };
}

// True when the whole window, widened by the clip's edge time, lies inside the clip and has no bad
// sample. With a total margin of 3 around sample 10, a is 7 and b is 14, so the difference counts
// samples 7 to 13.
bool Job::scorable (int64_t centre, int64_t halfWidth) const
{
    const int64_t margin = (int64_t) (clip->edgeSeconds * clip->rate) + halfWidth;
    const int64_t a = centre - margin, b = centre + margin + 1;
    if (a < 0 || b >= (int64_t) badPrefix.size())
        return false;
    return badPrefix[(size_t) b] - badPrefix[(size_t) a] == 0;
}

Job makeJob (const Case& c, const Clip& clip)
{
    Job job;
    // The job keeps plain pointers, so the case and the clip must outlive it.
    job.cas = &c;
    job.clip = &clip;
    const bool female = clip.name == "female";
    auto& p = job.params;
    p.glide = 0.0f;
    const size_t n = clip.f0.size();
    job.expectHz.assign (n, 0.0);
    job.ratio.assign (n, 1.0f);

    switch (c.kind)
    {
        case Kind::transpose:
            p.mode = pax::Mode::transpose;
            // Whole semitones and cents, as the controls take them.
            p.pitch = (float) std::trunc (c.semitones);
            // Truncation gives both parts the same sign: -1.25 semitones becomes pitch -1 and fine
            // -25.
            p.fine = (float) std::round (100.0 * (c.semitones - std::trunc (c.semitones)));
            p.formant = (float) c.formant;
            job.constantRatio = std::pow (2.0, c.semitones / 12.0);
            for (size_t i = 0; i < n; ++i)
                job.expectHz[i] = clip.f0[i] * job.constantRatio;
            break;
        case Kind::formant:
            p.mode = pax::Mode::transpose;
            p.formant = (float) c.formant;
            job.formantScale = std::pow (2.0, c.formant / 12.0);
            job.expectHz = clip.f0;
            break;
        case Kind::tune:
        {
            p.mode = pax::Mode::quantize;
            p.key = 0;
            p.scale = 1;
            p.retune = 0.0f;
            job.fixedRatio = false;
            bool active = false;
            int held = 0;
            for (size_t i = 0; i < n; ++i)
            {
                if (clip.f0[i] <= 0.0)
                {
                    // An unvoiced gap drops the held note, so the next voiced sample snaps afresh.
                    active = false;
                    continue;
                }
                const double desired = hzToNote (clip.f0[i]);
                int best = snapCMajor (desired);
                // Hysteresis, which matters at the semitone steps: with 64 held, 64.6 would snap
                // to 65 but stays at 64 until the distance reaches 0.62.
                if (active && std::abs (desired - held) < 0.62)
                    best = held;
                held = best;
                active = true;
                job.expectHz[i] = noteToHz (best);
            }
            break;
        }
        case Kind::robot:
        {
            p.mode = pax::Mode::robot;
            p.robotNote = clip.robotNote > 0 ? clip.robotNote : female ? 64 : 50;
            job.fixedRatio = false;
            for (size_t i = 0; i < n; ++i)
                job.expectHz[i] = clip.f0[i] > 0.0 ? noteToHz (p.robotNote) : 0.0;
            break;
        }
        case Kind::midi:
        {
            p.mode = pax::Mode::midi;
            p.pitch = (float) c.semitones;
            job.fixedRatio = false;
            job.events = midiMelody (clip);
            std::vector<int> heldNotes;
            size_t e = 0;
            for (size_t i = 0; i < n; ++i)
            {
                while (e < job.events.size() && job.events[e].sample <= (int64_t) i)
                {
                    const auto& ev = job.events[e++];
                    // The list is in order of pressing, the newest last. Removing the note first
                    // serves a release and also moves a repeated press to the end without a
                    // duplicate. With 67 held and 69 pressed, 69 sounds; releasing 69 brings back
                    // 67.
                    heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), ev.note), heldNotes.end());
                    if (ev.on)
                        heldNotes.push_back (ev.note);
                }
                if (clip.f0[i] <= 0.0)
                    continue;
                job.expectHz[i] = heldNotes.empty() ? clip.f0[i] * std::pow (2.0, c.semitones / 12.0)
                                                    : noteToHz (heldNotes.back() + c.semitones);
            }
            break;
        }
    }

    // Samples without a pitch keep the ratio of 1 set above.
    for (size_t i = 0; i < n; ++i)
        if (clip.f0[i] > 0.0 && job.expectHz[i] > 0.0)
            job.ratio[i] = (float) (job.expectHz[i] / clip.f0[i]);

    // Unscorable: unvoiced, or a jump of the expected pitch (a continuous contour moves far
    // less than 20 cents from one sample to the next).
    job.badPrefix.assign (n + 1, 0);
    for (size_t i = 0; i < n; ++i)
    {
        bool bad = clip.f0[i] <= 0.0 || job.expectHz[i] <= 0.0;
        // A step from 64 to 65 is 100 cents, so its first sample is marked bad. After an unvoiced
        // sample there is nothing to compare with, and the logarithm of a ratio to zero is
        // avoided.
        if (!bad && i > 0 && job.expectHz[i - 1] > 0.0)
            bad = std::abs (1200.0 * std::log2 (job.expectHz[i] / job.expectHz[i - 1])) > 20.0;
        // Entry k counts the bad samples before sample k, so any range is checked with one
        // subtraction.
        job.badPrefix[i + 1] = job.badPrefix[i] + (bad ? 1 : 0);
    }
    return job;
}
} // namespace race

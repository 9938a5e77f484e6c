#include "TargetPitch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pax::detail
{

namespace
{
    constexpr float kSmoothTime = 0.015f;
    constexpr float kInstant = 0.0005f;
    constexpr float kMinRatio = 0.25f;
    constexpr float kMaxRatio = 4.0f;

    // Far beyond anything the ratio limits let through, yet small enough that every note sum,
    // glide step and rounding below stays finite and exact in float.
    constexpr float kNoteRange = 10000.0f;

    float limited (float semitones) { return std::clamp (semitones, -kNoteRange, kNoteRange); }

    bool inScale (int64_t note, int32_t key, uint16_t mask)
    {
        const int64_t pitchClass = ((note - (int64_t) key) % 12 + 12) % 12;
        return (mask >> pitchClass) & 1u;
    }

    // Nearest scale note among the rounded note and its seven neighbours each side; a tie goes
    // to the lower note. The search starts from no candidate at all, so that an off-scale
    // rounded note never beats an in-scale neighbour at the same distance.
    float snap (float centre, int32_t key, uint16_t mask)
    {
        // Rounding a non-finite or enormous centre is undefined; keep the candidate loop bounded.
        const int64_t k0 = std::isfinite (centre) ? std::lround (std::clamp (centre, -1e9f, 1e9f)) : 0;
        int64_t best = k0;
        float bestDistance = std::numeric_limits<float>::infinity();
        for (int i = -7; i <= 7; ++i)
        {
            const int64_t c = k0 + i;
            if (!inScale (c, key, mask))
                continue;
            const float distance = std::abs ((float) c - centre);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = c;
            }
        }
        return (float) best;
    }
} // namespace

void TargetPitch::prepare (double rate)
{
    sampleRate = rate;
    if (heldNotes.capacity() < kHeldCapacity)
        heldNotes.reserve (kHeldCapacity);
    heldNotes.clear();
    timelineHead = 0;
    timelineCount = 0;
    glideState = -1.0f;
    noteSmooth = -1.0f;
    quantActive = false;
    pitchValid = false;
    detectedNote = 0.0f;
    targetNote = 0.0f;
}

void TargetPitch::pushChange (NoteChange c)
{
    if (timelineCount == kTimelineCapacity)
    {
        timelineHead = (timelineHead + 1) % kTimelineCapacity;
        --timelineCount;
    }
    noteTimeline[(std::size_t) ((timelineHead + timelineCount) % kTimelineCapacity)] = c;
    ++timelineCount;
}

void TargetPitch::handleEvents (const MidiEvent* events, int count, int n, int64_t p0, int start)
{
    if (events == nullptr || count <= 0)
        return;
    const int last = std::max (n - 1, 0);
    for (int e = 0; e < count; ++e)
    {
        const MidiEvent& ev = events[e];
        heldNotes.erase (std::remove (heldNotes.begin(), heldNotes.end(), ev.note), heldNotes.end());
        if (ev.on)
        {
            // Notes are distinct, so 128 are only exceeded by out-of-range note numbers;
            // the oldest press gives way rather than the list growing on the audio thread.
            if (heldNotes.size() >= heldNotes.capacity())
                heldNotes.erase (heldNotes.begin());
            heldNotes.push_back (ev.note);
        }
        const int32_t current = heldNotes.empty() ? -1 : heldNotes.back();
        pushChange ({ p0 + std::clamp ((int64_t) ev.offset - start, (int64_t) 0, (int64_t) last), current });
    }
}

int TargetPitch::noteAt (double t) const
{
    if (timelineCount == 0 || (double) change (0).position > t)
        return -1;
    int i = 0;
    while (i + 1 < timelineCount && (double) change (i + 1).position <= t)
        ++i;
    return change (i).note;
}

void TargetPitch::trim (double cut)
{
    while (timelineCount >= 2 && (double) change (1).position < cut)
    {
        timelineHead = (timelineHead + 1) % kTimelineCapacity;
        --timelineCount;
    }
}

void TargetPitch::unvoicedGrain()
{
    pitchValid = false;
    glideState = -1.0f;
    quantActive = false;
}

float TargetPitch::applyGlide (float t, float dt, float glide)
{
    const float g = glide * 0.3f;
    if (g > kInstant && glideState >= 0.0f)
        t = glideState + (t - glideState) * (1.0f - std::exp (-dt / g));
    glideState = t;
    return t;
}

float TargetPitch::quantize (float desired, float dt, float fineSt, const Params& p)
{
    const uint16_t mask = scaleMasks[std::clamp (p.scale, 0, 7)];
    float best = snap (desired, p.key, mask);

    // Stay on the previous note while the voice is near it and it is still in the scale.
    if (quantActive && std::abs (desired - quantNote) < kQuantizeHold && snap (quantNote, p.key, mask) == quantNote)
        best = quantNote;

    quantNote = best;
    const float off = best - desired;
    const float r = p.retune * 0.2f;
    if (!quantActive || r <= kInstant)
    {
        quantOffset = off;
        quantActive = true;
        return best + fineSt;
    }
    quantOffset += (off - quantOffset) * (1.0f - std::exp (-dt / r));
    return (desired + quantOffset) + fineSt;
}

float TargetPitch::voicedGrain (float T, double synthPos, const Params& p, bool startsStretch)
{
    // A voiced stretch starts afresh: carried over a breath, the smoothed note would begin the
    // new phrase at the last one's pitch, and a quantized note would slide there through the
    // scale notes in between.
    if (startsStretch)
    {
        glideState = -1.0f;
        quantActive = false;
        noteSmooth = -1.0f;
    }

    const float note = 12.0f * std::log2 ((float) (sampleRate / (double) T) / 440.0f) + 69.0f;
    const float dt = (float) ((double) T / sampleRate);
    const float fineSt = limited (p.fine / 100.0f);
    const float pitch = limited (p.pitch);

    if (noteSmooth < 0.0f)
        noteSmooth = note;
    else
        noteSmooth = noteSmooth + (note - noteSmooth) * (1.0f - std::exp (-dt / kSmoothTime));

    float target = note;
    switch (p.mode)
    {
        case Mode::transpose:
            target = (pitch + note) + fineSt;
            glideState = -1.0f;
            break;
        case Mode::quantize:
            target = quantize (pitch + noteSmooth, dt, fineSt, p);
            break;
        case Mode::robot:
            target = applyGlide (fineSt + (float) p.robotNote, dt, p.glide);
            break;
        case Mode::midi:
        {
            const int held = noteAt (synthPos);
            if (held >= 0)
            {
                target = applyGlide (fineSt + ((float) held + pitch), dt, p.glide);
            }
            else
            {
                glideState = -1.0f;
                target = fineSt + (pitch + note);
            }
            break;
        }
        default:
            break;
    }

    detectedNote = noteSmooth;
    targetNote = target;
    pitchValid = true;

    float ratio = std::exp2 ((target - note) / 12.0f);
    if (ratio < kMinRatio)
        ratio = kMinRatio;
    if (ratio > kMaxRatio)
        ratio = kMaxRatio;
    return ratio;
}

} // namespace pax::detail

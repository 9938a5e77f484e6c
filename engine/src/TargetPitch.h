#pragma once
// The pitch each voiced grain is moved to, by mode (transpose, quantize to a scale, robot,
// MIDI with last-note priority), and the timeline of held MIDI notes in input time.
// Owned by the engine; called from process() only. prepare() allocates, the rest does not.

#include "pax/Params.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pax::detail
{

struct NoteChange
{
    int64_t position = 0; // input sample at which the note starts sounding
    int32_t note = -1;    // the note now sounding, -1 = none
};

class TargetPitch
{
public:
    // Reserves room for 128 held notes (keeping what is held) and resets every state except
    // the quantize memory, which is read only while quantActive.
    void prepare (double sampleRate);

    // The block's note events, before any audio; n = block length, p0 = input position of its first
    // sample. The offsets count from `start` samples before p0 (the block is a piece of a longer one).
    void handleEvents (const MidiEvent* events, int count, int n, int64_t p0, int start = 0);

    // One voiced grain of period T samples at input time synthPos: updates the target state,
    // publishes the display values and returns the pitch ratio, limited to 0.25..4. startsStretch:
    // the synthesis made no grain before it, or an unvoiced one.
    float voicedGrain (float T, double synthPos, const Params& p, bool startsStretch);

    // One unvoiced grain: the glide and the quantize correction start afresh at the next voiced one.
    void unvoicedGrain();

    // Drops note changes that ended before cut, always keeping the one in effect.
    void trim (double cut);

    // Note sounding at input time t, -1 for none.
    int noteAt (double t) const;

    bool pitchValid = false;
    float detectedNote = 0.0f;
    float targetNote = 0.0f;

private:
    static constexpr int kTimelineCapacity = 1024;
    static constexpr std::size_t kHeldCapacity = 128;

    void pushChange (NoteChange change);
    const NoteChange& change (int i) const
    {
        return noteTimeline[(std::size_t) ((timelineHead + i) % kTimelineCapacity)];
    }
    float quantize (float desired, float dt, float fineSt, const Params& p);
    float applyGlide (float t, float dt, float glide);

    std::vector<int32_t> heldNotes;
    NoteChange noteTimeline[kTimelineCapacity];
    int timelineHead = 0;
    int timelineCount = 0;
    float noteSmooth = -1.0f;
    float glideState = -1.0f;
    float quantOffset = 0.0f;
    float quantNote = 0.0f;
    bool quantActive = false;
    double sampleRate = 48000.0;
};

} // namespace pax::detail

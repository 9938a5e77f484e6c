#pragma once
// The analysis side of the engine: takes the input sample by sample into the full-rate
// rings, finds the candidate pitch periods of a decimated, spectrally flattened copy
// (cumulative-mean-normalised difference), chooses among them by the frames around each one
// as far ahead as the latency allows (PeriodTracker), decides voicing, and places one pitch
// mark per period (every 5 ms where the voice is unvoiced). Used by the engine's process() on
// the audio thread; prepare() allocates, everything else is real-time safe.

#include "Flattening.h"
#include "PeriodTracker.h"
#include "RecordRing.h"
#include "Sizes.h"

#include <cstdint>
#include <vector>

namespace pax::detail
{
struct PitchTrackEntry
{
    int64_t position = 0;      // input sample at the centre of the analysed frame
    float period = 0.0f;       // samples at the full rate
    float aperiodicity = 0.0f; // the flattened difference curve at the chosen period, 0 = perfectly periodic
    bool voiced = false;
    int64_t decidedAt = 0; // writePos when the entry was decided
};

struct PitchMark
{
    double position = 0.0; // input sample, fractional
    float period = 0.0f;   // samples
    bool voiced = false;
    // The writePos from which the mark is placed, however the input is split into calls.
    int64_t readyAt = 0;
};

class Analysis
{
public:
    static constexpr int trackCapacity = 2048;
    static constexpr int markCapacity = 8192;
    static constexpr int decimRingSize = 65536;
    static constexpr int maxLookAhead = 10; // detector frames

    // Allocates for these sizes and resets every state.
    void prepare (const Sizes& sizes);

    // Takes one input sample pair (xR = xL for mono) at writePos and advances writePos.
    void push (float xL, float xR);
    // Takes n input sample pairs; right may be null (mono). A non-finite sample is taken as 0.
    void push (const float* left, const float* right, int n);

    // Places every mark the input received so far allows. Once per block, after push().
    void placeMarks();

    int64_t writePos() const { return written; }
    int64_t ringMask() const { return mask; }
    const float* monoRing() const { return mono.data(); }
    const float* analysisRing() const { return band.data(); }
    const float* dryLeftRing() const { return dryLeft.data(); }
    const float* dryRightRing() const { return dryRight.data(); }
    float inputPeak() const { return peak; }

    const RecordRing<PitchTrackEntry>& pitchTrack() const { return track; }
    const RecordRing<PitchMark>& pitchMarks() const { return marks; }
    // Number of marks dropped to make room since the last call (the synthesis cursor counts from the oldest).
    int takeDroppedMarks();

    void dropOldestMark() { marks.dropOldest(); }
    void dropOldestTrackEntry() { track.dropOldest(); }

private:
    void detect();
    // Decides every frame whose look-ahead has arrived and adds it to the pitch track.
    void decideFrames();
    // How many frames a decision may look ahead when the grains after it reach back this far.
    int lookAhead (double reach) const;
    double lookAheadRoom() const;
    double reachOf (const PitchTrackEntry& entry) const;
    // The track entry of a frame for the tracker's choice (-1: none), with its voicing.
    PitchTrackEntry entryFor (const DetectorFrame& frame, int choice, int ahead) const;
    bool clearlyVoicedAhead (float lag, int ahead, bool continuing) const;
    bool startsClearly (const DetectorFrame& frame, float lag) const;
    float previousLag() const;
    double plausiblePeriod (const DetectorFrame& frame) const;
    float refinedLag (const float* centre, int len, float lag, int maxLag) const;
    int trackEntryFor (double position) const;
    PitchMark nextVoicedMark (float period) const;
    // From `at` to the nearest place (within half a period) where the input's first two
    // harmonics are in phase.
    double inPhaseOffset (int64_t at, float period) const;
    double alignedPosition (float period) const;

    Sizes sz;
    int64_t mask = 0;
    std::vector<float> mono, band, dryLeft, dryRight;
    int64_t written = 0;

    // conditioning
    float c60 = 0.0f, c1800 = 0.0f, peakDecay = 0.0f;
    float dcState = 0.0f, bandState1 = 0.0f, bandState2 = 0.0f, peak = 0.0f;
    double lowpassCoeffs[5]{ 1.0, 0.0, 0.0, 0.0, 0.0 }; // b0, b1, b2, a1, a2
    float lowpassState[4]{};

    // decimated detector
    int32_t decimPhase = 0;
    std::vector<float> decimRing;
    int64_t decimWritePos = 0;
    int32_t hopCounter = 0;
    std::vector<float> detectFrame, flatFrame, cmndCurve, differences;
    Flattening flattening;
    PeriodTracker tracker;
    RecordRing<PitchTrackEntry> track;

    // marks
    RecordRing<PitchMark> marks;
    double lastMarkPos = 0.0;
    bool lastMarkVoiced = false;
    int64_t lastMarkReadyAt = 0;
    int droppedMarks = 0;
    mutable std::vector<double> alignReference, alignCandidate; // scratch: contiguous copies for the alignment
};
} // namespace pax::detail

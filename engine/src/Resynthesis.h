#pragma once
// The synthesis side of the engine: pitch-synchronous overlap-add. Grains are laid out
// in input time at synthPos, spaced by the analysis period over the pitch ratio; each is
// cut around the nearest analysis mark with a two-sided raised cosine, resampled onto the
// output grid, optionally formant-warped, and added into the output ring.
// prepare() allocates; run() and trim() are real-time safe.

#include "FormantWarp.h"
#include "Sizes.h"

#include <cstdint>
#include <vector>

namespace pax
{
struct Params;
}

namespace pax::detail
{
class Analysis;
class TargetPitch;

class Resynthesis
{
public:
    void prepare (const Sizes& sizes);

    // Synthesises every grain the marks and the input received so far allow.
    void run (Analysis& analysis, TargetPitch& target, const Fft& fft, const Params& params);

    // Forgets marks, track entries and note changes the synthesis can no longer reach.
    void trim (Analysis& analysis, TargetPitch& target);

    // Voiced and unvoiced grains overlap-add into rings of their own, so that the output stage
    // can match the level of each apart: a gain set on a vowel does not carry into the breath
    // after it.
    float* voicedRing() { return voicedOutput.data(); }
    float* unvoicedRing() { return unvoicedOutput.data(); }
    // What the grains are cut from: the mono input less its content below a few hertz (an
    // offset, a slow drift), which the output stage adds back unshifted. Indexed like the
    // input rings.
    const float* voiceRing() const { return voice.data(); }
    double synthesisPosition() const { return synthPos; }

private:
    // One grain as it is decided: the cycles it is cut from, its ratio, and its layout.
    struct Grain
    {
        bool voiced = false;
        double from = 0.0, to = 0.0; // the cycles a grain blends, and how far it lies from the
        float blend = 0.0f;          // first to the second
        double blendPole = 0.0;      // above 0: only the low band is blended
        float T0 = 0.0f, T = 0.0f;   // the period before and after the mark
        // The cycles either side, whose mean the rest is taken from, and the rest's gain (1: not
        // raised).
        double before = 0.0, after = 0.0;
        float restGain = 1.0f;
        float ratio = 1.0f;
        float envelopeRatio = 1.0f;
        float hop = 0.0f;
        float hopPeriod = 0.0f; // the input period the hop stands for
        float narrowing = 1.0f;
        float W0 = 0.0f, W1 = 0.0f; // the window's reach before and after the mark
        double gain = 0.0;
        int L = 0;         // the mark's index in the grain
        double base = 0.0; // the input sample at or before the grain's position
        double fr = 0.0;   // base less the grain's position
        int c = 0;         // the grain's length before the warp's spread
        bool warped = false;
    };

    static float towardsHop (float ratio);
    void takeVoice (const Analysis& analysis);
    int nearestMark (const Analysis& analysis);
    bool snapOntoMark (const Analysis& analysis, int k, bool snap);
    bool chooseVoicedCycles (Grain& grain, const Analysis& analysis, int k, double limit2, TargetPitch& target,
                             const Params& params);
    bool chooseUnvoicedCycles (Grain& grain, const Analysis& analysis, int k, double limit2, TargetPitch& target);
    void layOut (Grain& grain, float formantRatio, const Params& params) const;
    int shapeGrain (const Grain& grain, const Fft& fft, const float* mono, int64_t mask);
    void overlapAdd (const Grain& grain, int spread, int64_t readFrom, int64_t mask);
    void cutGrain (float* grain, int c, int L, double fr, float W0, float W1, double markPos, double otherPos,
                   float blend, double lowPole, const float* mono, int64_t mask);
    void cutSide (float* grain, int from, int to, int L, double fr, double w, double markPos, double otherPos,
                  float blend, const float* mono, int64_t mask);
    void raiseRest (float* grain, const Grain& g, const float* mono, int64_t mask);
    void removeOffset (float* grain, int count, int spread) const;
    void restoreFundamental (float* grain, int count, int L, double fr, float hop, float ratio) const;

    Sizes sz;
    std::vector<float> voicedOutput, unvoicedOutput;
    std::vector<float> voice;
    double lowCoefficient = 0.0, low[4]{};
    int64_t voiceWritten = 0;
    std::vector<float> grainBuffer;
    std::vector<float> windowBuffer; // the window of the grain being cut
    // The two cycles' windowed reads of the last blended cut, at the grain's indices: the rest of
    // a grain blended the other way round is mixed from them instead of being read again.
    std::vector<float> markRead, otherRead;
    struct BlendCut
    {
        int c = 0, L = 0;
        double fr = 0.0;
        float W0 = 0.0f, W1 = 0.0f;
        double markPos = 0.0, otherPos = 0.0;
        bool operator== (const BlendCut& o) const
        {
            return c == o.c && L == o.L && fr == o.fr && W0 == o.W0 && W1 == o.W1 && markPos == o.markPos
                   && otherPos == o.otherPos;
        }
    };
    BlendCut readsOf; // the cut markRead and otherRead hold (c = 0: none)
    // What each side's part of windowBuffer holds, so that a cut with the same window reuses it.
    struct WindowSpan
    {
        int from = 0, n = 0;
        double x0 = 0.0, w = 0.0;
    };
    WindowSpan windowSpans[2];
    std::vector<float> otherBuffer;     // the later mark's whole cycle while a low band is blended
    std::vector<float> referenceBuffer; // a narrowed grain cut through the full window, for the warp
    std::vector<float> restBuffer;      // the rest of the grain being cut
    float restShare = -1.0f;            // the rest's share of the grains' energy (< 0: none yet)
    FormantWarp warp;
    double synthPos = 0.0;
    int64_t markCursor = 0;
    int64_t unreadFrom = 0; // the output stage has read and cleared every slot before this
    bool grainMade = false; // a grain was synthesised since prepare()
    bool snapAgain = false; // the next grain is placed on its mark

    // The last grain made was voiced: a voiced grain after any other starts a stretch, which the
    // target pitch is told with the grain.
    bool prevGrainVoiced = false;
};
} // namespace pax::detail

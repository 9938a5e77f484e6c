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
    static float towardsHop (float ratio);
    void takeVoice (const Analysis& analysis);
    void cutGrain (float* grain, int c, int L, double fr, float W0, float W1, double markPos, double otherPos,
                   float blend, const float* mono, int64_t mask);
    void cutSide (float* grain, int from, int to, int L, double fr, double w, double markPos, double otherPos,
                  float blend, const float* mono, int64_t mask);
    void removeOffset (float* grain, int count, int spread) const;
    void restoreFundamental (float* grain, int count, int L, double fr, float hop, float ratio) const;

    Sizes sz;
    std::vector<float> voicedOutput, unvoicedOutput;
    std::vector<float> voice;
    double lowCoefficient = 0.0, low[4]{};
    int64_t voiceWritten = 0;
    std::vector<float> grainBuffer;
    std::vector<float> windowBuffer;    // the window of the grain being cut
    std::vector<float> blendBuffer;     // one side of the later mark's cycle while a grain is blended
    std::vector<float> referenceBuffer; // a narrowed grain cut through the full window, for the warp
    FormantWarp warp;
    double synthPos = 0.0;
    int64_t markCursor = 0;
    int64_t unreadFrom = 0; // the output stage has read and cleared every slot before this
    bool grainMade = false; // a grain was synthesised since prepare()
    bool snapAgain = false; // the next grain is placed on its mark
};
} // namespace pax::detail

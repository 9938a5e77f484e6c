/*
 * Turns the synthesised grains and the delayed dry input held in the rings into one block of
 * finished output. Settings are reduced to per-block constants, which also pick one of the
 * compiled forms of the sample loop. Per sample, the grains are levelled against the input,
 * crossfaded with it when nothing is to be shifted, then passed through tone, drive, gain, mix and
 * a limiter. Levels, gains, filter states and the fade carry over from block to block, so
 * preparation has to come first and blocks have to follow in order. Reading the grain rings also
 * empties them, so a position can be rendered only once.
 */
#include "OutputStage.h"

#include <algorithm>
#include <cmath>

namespace pax::detail
{

namespace
{
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kPi = 3.141592653589793;
    constexpr float kMinOutputGain = 0.06309572607278824f; // -24 dB

    // The smoothers and filters feed back on themselves, so a single NaN let through would stay in
    // their states for good.
    float finiteOrZero (float x) { return std::isfinite (x) ? x : 0.0f; }
} // namespace

void OutputStage::prepare (double rate)
{
    sampleRate = rate;
    dryPower = 0.0f;
    voicedPower = unvoicedPower = 0.0f;
    voicedGain = unvoicedGain = 1.0f;
    limiterGain = 1.0f;
    // A value outside the fade's 0 to 1 range marks it as not started: the first block then begins
    // at its target instead of fading towards it.
    bypassFade = -1.0f;
    toneLowState[0] = toneLowState[1] = 0.0f;
    toneHighState[0] = toneHighState[1] = 0.0f;
}

void OutputStage::process (const Rings& rings, int64_t p0, int32_t latency, float* left, float* right, int n,
                           const Params& p)
{
    const float gOut = p.output < -24.0f ? kMinOutputGain : (float) std::pow (10.0, std::min (p.output, 12.0f) / 20.0);
    const float mixC = std::clamp (p.mix, 0.0f, 1.0f);
    const float toneC = std::clamp (p.tone, -1.0f, 1.0f);
    const float widthC = std::clamp (p.width, 0.0f, 1.0f);
    // Beyond full drive the pre-gain overflows and tanh(inf * 0) is NaN.
    const float driveC = std::min (p.drive, 1.0f);

    // A one-pole low-pass coefficient whose corner falls geometrically from 18000 Hz near tone 0
    // to 700 Hz at tone -1. At 48000 Hz the latter gives 1 - exp(-0.0916), about 0.088.
    const float cDark =
        toneC < 0.0f
            ? (float) (1.0 - std::exp (-kTwoPi * 18000.0 * std::pow (0.03888888888888889, -toneC) / sampleRate))
            : 1.0f;
    // The corner of the high-pass rises from 20 Hz near tone 0 to 1500 Hz at tone 1.
    const float cThin =
        toneC > 0.0f ? (float) (1.0 - std::exp (-kTwoPi * 20.0 * std::pow (75.0, toneC) / sampleRate)) : 0.0f;

    // One-pole coefficients for time constants of 0.12 s for the power meters, 0.25 s for the
    // matching gains and 0.15 s for the limiter's release. The fade is linear instead and takes 25
    // ms, which is 1200 samples at 48000 Hz.
    const float cPow = (float) (1.0 - std::exp (-1.0 / (0.12 * sampleRate)));
    const float cMatch = (float) (1.0 - std::exp (-1.0 / (0.25 * sampleRate)));
    const float cRel = (float) (1.0 - std::exp (-1.0 / (0.15 * sampleRate)));
    const float fadeStep = (float) (1.0 / (0.025 * sampleRate));

    // Pitch and fine count together, so a pitch of 1 with a fine of -100 is neutral as well.
    const bool neutral =
        p.mode == Mode::transpose && std::abs (p.pitch + p.fine * 0.01f) < 0.005f && std::abs (p.formant) < 0.05f;
    const float bypassTarget = neutral ? 1.0f : 0.0f;
    if (bypassFade < 0.0f)
        bypassFade = bypassTarget;

    const bool driveOn = driveC > 0.001f;
    const float driveGain = driveOn ? (float) std::pow (10.0, 1.4 * driveC) : 1.0f;
    // Scaled so that an input of 0.3 leaves at 0.3 whatever the drive. At full drive the pre-gain
    // is about 25, tanh(7.5) is almost 1, and the output is held to about 0.3.
    const float driveNorm = driveOn ? 0.3f / std::tanh (0.3f * driveGain) : 1.0f;

    // The two shares add up to 1: width 1 gives 1 and 0, keeping the sides apart, and width 0
    // gives 0.5 each, making them equal.
    const float near = 0.5f + 0.5f * widthC;
    const float far = 0.5f - 0.5f * widthC;

    // The values are matched to the members by position, so this list has to keep the order in
    // which they are declared.
    const Settings st{ gOut, mixC,     toneC,        cDark,     cThin,     cPow, cMatch,
                       cRel, fadeStep, bypassTarget, driveGain, driveNorm, near, far };
    // The per-sample loop is compiled once for each combination of the switches that are fixed
    // for the whole block, so that none of them is tested per sample.
    const int tone = toneC < 0.0f ? 1 : (toneC > 0.0f ? 2 : 0);
    const bool stereo = right != nullptr;
    // Tone 2 with drive, no doubling and a right channel gives 16 + 4 + 0 + 1 = 21, which the
    // macro decodes back into run<2, true, false, true>. The largest value is 23.
    const int variant = tone * 8 + (driveOn ? 4 : 0) + (p.dbl ? 2 : 0) + (stereo ? 1 : 0);
    switch (variant)
    {
#define PAX_OUTPUT_VARIANT(v)                                                                                          \
    case v:                                                                                                            \
        run<(v) / 8, ((v) &4) != 0, ((v) &2) != 0, ((v) &1) != 0> (rings, p0, latency, left, right, n, st);            \
        break;
        PAX_OUTPUT_VARIANT (0)
        PAX_OUTPUT_VARIANT (1)
        PAX_OUTPUT_VARIANT (2)
        PAX_OUTPUT_VARIANT (3)
        PAX_OUTPUT_VARIANT (4)
        PAX_OUTPUT_VARIANT (5)
        PAX_OUTPUT_VARIANT (6)
        PAX_OUTPUT_VARIANT (7)
        PAX_OUTPUT_VARIANT (8)
        PAX_OUTPUT_VARIANT (9)
        PAX_OUTPUT_VARIANT (10)
        PAX_OUTPUT_VARIANT (11)
        PAX_OUTPUT_VARIANT (12)
        PAX_OUTPUT_VARIANT (13)
        PAX_OUTPUT_VARIANT (14)
        PAX_OUTPUT_VARIANT (15)
        PAX_OUTPUT_VARIANT (16)
        PAX_OUTPUT_VARIANT (17)
        PAX_OUTPUT_VARIANT (18)
        PAX_OUTPUT_VARIANT (19)
        PAX_OUTPUT_VARIANT (20)
        PAX_OUTPUT_VARIANT (21)
        PAX_OUTPUT_VARIANT (22)
        PAX_OUTPUT_VARIANT (23)
#undef PAX_OUTPUT_VARIANT
        default:
            break;
    }
}

template <int tone, bool driveOn, bool dbl, bool stereo>
void OutputStage::run (const Rings& rings, int64_t p0, int32_t latency, float* left, float* right, int n,
                       const Settings& st)
{
    const float gOut = st.gOut, mixC = st.mixC, cDark = st.cDark, cThin = st.cThin, cPow = st.cPow;
    const float cMatch = st.cMatch, cRel = st.cRel, fadeStep = st.fadeStep, bypassTarget = st.bypassTarget;
    const float driveGain = st.driveGain, driveNorm = st.driveNorm, near = st.near, far = st.far;
    float* const voicedRing = rings.voiced;
    float* const unvoicedRing = rings.unvoiced;
    const float* const voiceRing = rings.voice;
    const float* const dryLeftRing = rings.dryLeft;
    const float* const dryRightRing = rings.dryRight;
    const int64_t ringMask = rings.mask;
    // The states live in locals for the block: the output buffers could alias the members as
    // far as the compiler knows, which would force every state through memory on every sample.
    float dryPower = this->dryPower, voicedPower = this->voicedPower, unvoicedPower = this->unvoicedPower;
    float voicedGain = this->voicedGain, unvoicedGain = this->unvoicedGain;
    float limiterGain = this->limiterGain, bypassFade = this->bypassFade;
    float toneLowState[2] = { this->toneLowState[0], this->toneLowState[1] };
    float toneHighState[2] = { this->toneHighState[0], this->toneHighState[1] };
    for (int i = 0; i < n; ++i)
    {
        // The position read lies latency samples behind the one being written. With p0 = 0 and a
        // latency of 1000, the first 1000 samples have a negative r and stay silent, though the
        // mask still maps them to valid slots.
        const int64_t r = p0 - latency + i;
        const int64_t slot = r & ringMask;
        float voiced = 0.0f, unvoiced = 0.0f, dL = 0.0f, dR = 0.0f, voice = 0.0f;
        if (r >= 0)
        {
            voiced = finiteOrZero (voicedRing[slot]);
            unvoiced = finiteOrZero (unvoicedRing[slot]);
            dL = finiteOrZero (dryLeftRing[slot]);
            dR = finiteOrZero (dryRightRing[slot]);
            voice = finiteOrZero (voiceRing[slot]);
        }
        // The slot is emptied once read, so that old grains do not sound again when the ring comes
        // round to it.
        voicedRing[slot] = 0.0f;
        unvoicedRing[slot] = 0.0f;

        const float dryMono = (dL + dR) * 0.5f;
        const float lowest = dryMono - voice; // the band the synthesis leaves out
        // The reference level is taken from voice, not from the whole dry signal, because the
        // grains lack the lowest band and would otherwise be raised to make up for it.
        dryPower += (voice * voice - dryPower) * cPow;
        voicedPower += (voiced * voiced - voicedPower) * cPow;
        unvoicedPower += (unvoiced * unvoiced - unvoicedPower) * cPow;
        // Below this level both gains hold their last values, so silence does not pull them away.
        if (dryPower > 1e-7f)
        {
            // Where both kinds of grain sound, the dry power is theirs together and says nothing
            // of either gain alone.
            if (voicedPower > 1e-9f && voicedPower > 9.0f * unvoicedPower)
            {
                // Powers of 0.04 dry and 0.01 voiced give a target gain of sqrt(4) = 2. The clamp
                // bounds the correction when the two levels are far apart.
                const float target = std::clamp (std::sqrt (dryPower / voicedPower), 0.35f, 2.8f);
                voicedGain += (target - voicedGain) * cMatch;
            }
            else if (unvoicedPower > 1e-9f && unvoicedPower > 9.0f * voicedPower)
            {
                const float target = std::clamp (std::sqrt (dryPower / unvoicedPower), 0.35f, 2.8f);
                unvoicedGain += (target - unvoicedGain) * cMatch;
            }
        }
        // The lowest band is added at its own level, since the matching gains concern the grains
        // alone.
        const float wet = voiced * voicedGain + unvoiced * unvoicedGain + lowest;

        // The min and max make the fade land exactly on its target, which the test for a complete
        // bypass relies on.
        if (bypassFade < bypassTarget)
            bypassFade = std::min (bypassFade + fadeStep, bypassTarget);
        else if (bypassFade > bypassTarget)
            bypassFade = std::max (bypassFade - fadeStep, bypassTarget);

        float ch[2] = { wet, wet };
        if (bypassFade >= 1.0f)
        {
            // At the end of the fade the dry input passes bit for bit, not within rounding.
            ch[0] = dL;
            ch[1] = dR;
        }
        else if (bypassFade > 0.0f)
        {
            // A raised cosine, flat at both ends: a fade of 0.25 gives a weight of about 0.15, and
            // 0.5 gives 0.5.
            const float k = 0.5f - 0.5f * std::cos ((float) kPi * bypassFade);
            ch[0] += k * (dL - ch[0]);
            ch[1] += k * (dR - ch[1]);
        }

        // Tone, drive and gain come after the bypass, so they still shape the sound when no shift
        // is asked for.
        for (int c = 0; c < 2; ++c)
        {
            float x = ch[c];
            if constexpr (tone == 1)
            {
                toneLowState[c] += (x - toneLowState[c]) * cDark;
                x = toneLowState[c];
            }
            else if constexpr (tone == 2)
            {
                // The state follows the low frequencies, and subtracting it leaves the high ones.
                toneHighState[c] += (x - toneHighState[c]) * cThin;
                x = x - toneHighState[c];
            }
            if constexpr (driveOn)
                x = driveNorm * std::tanh (driveGain * x);
            ch[c] = gOut * x;
        }

        float outL, outR = 0.0f;
        if constexpr (!dbl)
        {
            // The dry share is taken ahead of tone, drive and output gain, so at mix 0 none of
            // them is heard.
            outL = dL * (1.0f - mixC) + ch[0] * mixC;
            outR = dR * (1.0f - mixC) + ch[1] * mixC;
        }
        else
        {
            const float m = (ch[0] + ch[1]) * 0.5f * mixC;
            if constexpr (stereo)
            {
                // At full width the dry signal is on the left and the processed one on the right.
                // Mix scales the processed part only, and the dry part keeps its level.
                outL = dryMono * near + far * m;
                outR = m * near + dryMono * far;
            }
            else
            {
                outL = (m + dryMono) * 0.5f;
            }
        }

        // Both channels share one gain taken from the louder of them, so limiting does not shift
        // the stereo image.
        const float peak = stereo ? std::max (std::abs (outL), std::abs (outR)) : std::abs (outL);
        // The gain first recovers a little towards 1, then drops at once if this sample would
        // still pass the ceiling. A peak of twice the ceiling sets it to 0.5 on that very sample.
        limiterGain = std::min (1.0f, limiterGain + (1.0f - limiterGain) * cRel);
        if (limiterGain * peak > kCeiling)
            limiterGain = kCeiling / peak;
        if (limiterGain < 1.0f)
        {
            // Both the gain and the product are rounded: a peak could land an ulp above the ceiling.
            outL = std::clamp (outL * limiterGain, -kCeiling, kCeiling);
            outR = std::clamp (outR * limiterGain, -kCeiling, kCeiling);
        }

        left[i] = outL;
        if constexpr (stereo)
            right[i] = outR;
    }
    // The locals are the only up-to-date copy until here, so leaving the loop by a return would
    // lose the block's changes to the state.
    this->dryPower = dryPower;
    this->voicedPower = voicedPower;
    this->unvoicedPower = unvoicedPower;
    this->voicedGain = voicedGain;
    this->unvoicedGain = unvoicedGain;
    this->limiterGain = limiterGain;
    this->bypassFade = bypassFade;
    for (int c = 0; c < 2; ++c)
    {
        this->toneLowState[c] = toneLowState[c];
        this->toneHighState[c] = toneHighState[c];
    }
}

} // namespace pax::detail

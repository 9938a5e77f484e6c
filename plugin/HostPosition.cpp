/*
 * Starts from the defaults and copies each play-head field only if it passes its own check, so one
 * bad value does not discard the others.
 */
#include "HostPosition.h"

#include <cmath>

namespace brovik
{
HostPosition HostPosition::fromPlayHead (juce::AudioPlayHead* playHead)
{
    HostPosition h;
    if (playHead == nullptr)
        return h;

    const auto info = playHead->getPosition();
    if (!info.hasValue())
        return h;

    if (const auto bpm = info->getBpm(); bpm.hasValue() && std::isfinite (*bpm) && *bpm > 0.0 && *bpm <= 1000.0)
        h.bpm = *bpm;

    h.playing = info->getIsPlaying();

    // A position beyond a billion quarter notes is no musical position a host can mean.
    if (const auto ppq = info->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq) && std::abs (*ppq) < 1.0e9)
    {
        h.ppq = *ppq;
        // Set only together with ppq, so a reader can tell a real position 0 from a missing one.
        h.hasPpq = true;
    }

    if (const auto t = info->getTimeInSamples(); t.hasValue() && isSaneTimeInSamples (*t))
        h.timeInSamples = *t;

    // Both numbers must lie within 1 to 64 or neither is taken: 7/0 leaves 4/4, not 7/4.
    if (const auto sig = info->getTimeSignature(); sig.hasValue() && sig->numerator >= 1 && sig->numerator <= 64
                                                   && sig->denominator >= 1 && sig->denominator <= 64)
    {
        h.timeSigNumerator = sig->numerator;
        h.timeSigDenominator = sig->denominator;
    }
    return h;
}
} // namespace brovik

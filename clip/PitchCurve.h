#pragma once
// The pitch of the clip drawn over its waveform: the pitch the engine heard and the pitch the
// render moved it to, as two thin lines on a note scale fitted to the clip's range. Message
// thread only (it paints).

#include "plugin/ClipView.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace brovik::pitchcurve
{
// The notes the scale spans: the lowest and highest voiced reading of either line with a
// semitone to spare, at least an octave; empty when nothing in the clip is voiced.
struct Range
{
    float low = 0.0f, high = 0.0f;
    bool empty() const { return !(high > low); }
};
Range rangeOf (const std::vector<PitchReading>& curve);

// Both lines over `area`, whose width spans the clip's samples.
void paint (juce::Graphics& g, const ClipView& view, juce::Rectangle<float> area);
} // namespace brovik::pitchcurve

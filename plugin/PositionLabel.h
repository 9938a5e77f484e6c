#pragma once
// The bar|beat|tick text of a position in quarter notes, as the clip display shows it.

#include <juce_core/juce_core.h>

namespace brovik
{
// quarterNotes counted from the host's first bar; 960 ticks per quarter note. A beat is a
// 1/denominator note, a bar numerator beats (numbers below 2 count as 1). The position is rounded
// to whole ticks before it is split, so a start a hair before a beat reads as that beat ("3|3|000").
juce::String positionLabel (double quarterNotes, int numerator, int denominator);
} // namespace brovik

#include "plugin/PositionLabel.h"

#include <cmath>
#include <cstdint>

namespace brovik
{
namespace
{
    int64_t floorDiv (int64_t a, int64_t b)
    {
        const int64_t q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    }
} // namespace

juce::String positionLabel (double quarterNotes, int numerator, int denominator)
{
    if (!std::isfinite (quarterNotes))
        return {};

    // Far beyond any session, and small enough that the tick arithmetic below cannot overflow.
    const double q = juce::jlimit (-1.0e12, 1.0e12, quarterNotes);
    const int64_t num = numerator < 2 ? 1 : std::min (numerator, 1000);
    const int64_t den = denominator < 2 ? 1 : std::min (denominator, 1000);

    // Ticks scaled by the denominator, so a beat (3840 / den ticks) is a whole number of units.
    const int64_t units = (int64_t) std::llround (q * 960.0) * den;
    const int64_t beatUnits = 3840;
    const int64_t barUnits = num * beatUnits;

    const int64_t bar = floorDiv (units, barUnits);
    const int64_t inBar = units - bar * barUnits;
    const int64_t beat = inBar / beatUnits;
    const int64_t tick = (inBar - beat * beatUnits) / den;

    return juce::String (bar + 1) + "|" + juce::String (beat + 1) + "|"
           + juce::String (std::max<int64_t> (tick, 0)).paddedLeft ('0', 3);
}
} // namespace brovik

/*
 * Fits a note scale to the clip's voiced readings and draws the detected and the rendered pitch on
 * it as two lines. paint asks rangeOf for the scale first and draws nothing when that is empty;
 * both apply the same usable() test, so a note that gets drawn always lies inside the scale.
 */
#include "clip/PitchCurve.h"

#include "editor/VisualKit.h"

#include <cmath>

namespace brovik::pitchcurve
{
namespace
{
    constexpr float kMargin = 1.0f;
    constexpr float kLeastSpan = 12.0f;

    bool usable (float note) { return std::isfinite (note) && note > 0.0f && note < 160.0f; }
} // namespace

Range rangeOf (const std::vector<PitchReading>& curve)
{
    float low = 1000.0f, high = -1000.0f;
    for (const auto& r : curve)
    {
        if (!r.voiced)
            continue;
        for (const float note : { r.detected, r.rendered })
            if (usable (note))
            {
                low = std::min (low, note);
                high = std::max (high, note);
            }
    }
    // The bounds start out crossed, and only a usable reading uncrosses them.
    if (high < low)
        return {};
    low -= kMargin;
    high += kMargin;
    // A clip holding only note 60 gives 59 to 61 with the margins and is widened about its middle
    // to 54 to 66. This also keeps paint's division by the span away from zero.
    if (high - low < kLeastSpan)
    {
        const float mid = 0.5f * (low + high);
        low = mid - 0.5f * kLeastSpan;
        high = mid + 0.5f * kLeastSpan;
    }
    return { low, high };
}

void paint (juce::Graphics& g, const ClipView& view, juce::Rectangle<float> area)
{
    const auto range = rangeOf (view.pitchCurve);
    if (range.empty() || view.numSamples <= 0 || area.isEmpty())
        return;

    // Readings further apart than this are not joined: the voice stopped in between.
    const int64_t joinWithin = (int64_t) (0.03 * (view.sampleRate > 0.0 ? view.sampleRate : 48000.0));
    const auto line = [&] (bool rendered)
    {
        juce::Path path;
        bool open = false;
        int64_t last = 0;
        for (const auto& r : view.pitchCurve)
        {
            const float note = rendered ? r.rendered : r.detected;
            if (!r.voiced || !usable (note))
            {
                // Breaks this line even where the gap is shorter than joinWithin; the other line
                // goes by its own note.
                open = false;
                continue;
            }
            const float x = area.getX() + (float) ((double) r.sample / (double) view.numSamples * area.getWidth());
            // Higher notes lie nearer the top: on a scale of 54 to 66, note 60 falls halfway up
            // the area.
            const float y = area.getBottom() - (note - range.low) / (range.high - range.low) * area.getHeight();
            if (open && r.sample - last <= joinWithin)
                path.lineTo (x, y);
            else
                path.startNewSubPath (x, y);
            open = true;
            last = r.sample;
        }
        return path;
    };

    const auto stroke = [] (float width)
    { return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };
    const auto detected = line (false), rendered = line (true);
    // A dark edge keeps each line legible over the waveform's bars; the rendered pitch, drawn
    // last, stays on top where the two agree.
    g.setColour (kit::screen.withAlpha ((juce::uint8) 0xC0));
    // Both edges go down before either coloured line, so that neither edge darkens the other line
    // where they cross.
    g.strokePath (detected, stroke (3.0f));
    g.strokePath (rendered, stroke (3.6f));
    g.setColour (kit::ink.withAlpha ((juce::uint8) 0xA6));
    g.strokePath (detected, stroke (1.0f));
    g.setColour (kit::phos);
    g.strokePath (rendered, stroke (1.4f));
}
} // namespace brovik::pitchcurve

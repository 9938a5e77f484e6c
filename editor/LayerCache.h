#pragma once
// A picture of the part of a component that seldom changes (panel faces, rules, scales, the
// emblem), drawn once into an image at the screen's pixel scale and composited on every paint.
// The owner says when the picture is out of date; a change of the pixel scale (another
// screen, a host's zoom), of the area or of the component's place in its window redraws it
// by itself.
//
// The layer is opaque: `paint` must cover its whole area, so that compositing the picture
// gives the pixels that drawing directly would. At a pixel scale of 1 they are exactly the
// same: the picture is drawn at the component's offset in its window, so every fractional
// edge rounds to the same sub-pixel as it does when drawn directly. Draw the layer first,
// then what changes on top. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace brovik
{
class LayerCache
{
public:
    // Composites the picture of `area` (in `owner`'s coordinates), first drawing it with
    // `paint` (in the same coordinates) when it is missing or out of date.
    void draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> area,
               const std::function<void (juce::Graphics&)>& paint);

    // The next draw paints the picture again.
    void invalidate() { image = {}; }
    bool isValid() const { return image.isValid(); }

private:
    juce::Image image;
    juce::Rectangle<int> imageArea;
    juce::Point<int> imageOffset;
    float imageScale = 0.0f;
};
} // namespace brovik

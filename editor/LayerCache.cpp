#include "editor/LayerCache.h"

#include <cmath>

namespace brovik
{
namespace
{
    // Where the component's origin lies in its top-level component: the offset its paints
    // are drawn at.
    juce::Point<int> offsetInWindow (const juce::Component& c)
    {
        juce::Point<int> p;
        for (auto* at = &c; at->getParentComponent() != nullptr; at = at->getParentComponent())
            p += at->getPosition();
        return p;
    }
} // namespace

void LayerCache::draw (juce::Graphics& g, const juce::Component& owner, juce::Rectangle<int> area,
                       const std::function<void (juce::Graphics&)>& paint)
{
    if (area.isEmpty())
        return;

    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const bool whole = scale == 1.0f;
    const auto offset = whole ? offsetInWindow (owner) : juce::Point<int>();
    if (!image.isValid() || scale != imageScale || area != imageArea || offset != imageOffset)
    {
        imageArea = area;
        imageOffset = offset;
        imageScale = scale;
        if (whole)
        {
            // Drawn where it lies in the window (the picture starts at the window's origin).
            const auto placed = area + offset;
            image = juce::Image (juce::Image::ARGB, placed.getRight(), placed.getBottom(), false);
            juce::Graphics cg (image);
            cg.reduceClipRegion (placed);
            cg.setOrigin (offset);
            paint (cg);
        }
        else
        {
            image = juce::Image (juce::Image::ARGB, juce::jmax (1, (int) std::ceil ((float) area.getWidth() * scale)),
                                 juce::jmax (1, (int) std::ceil ((float) area.getHeight() * scale)), false);
            juce::Graphics cg (image);
            cg.addTransform (
                juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY()).scaled (scale));
            paint (cg);
        }
    }

    if (whole)
    {
        // Only the part being repainted: the renderer clips a drawn image by building an edge
        // table of its whole area, which for a window-sized picture costs more than the paint.
        const auto visible = area.getIntersection (g.getClipBounds());
        if (!visible.isEmpty())
            g.drawImageAt (image.getClippedImage (visible + offset), visible.getX(), visible.getY());
    }
    else
        g.drawImageTransformed (
            image, juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
}
} // namespace brovik

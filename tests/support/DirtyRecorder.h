#pragma once
// Takes the place of a component's cached image to see every area the component or one of its
// children invalidates, as the window's screen would be asked to redraw it, and to time each
// paint it is drawn through. It keeps no picture itself. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>

namespace paxtest
{
struct DirtyRecorder : juce::CachedComponentImage
{
    explicit DirtyRecorder (juce::Component& c) : owner (c) {}

    void paint (juce::Graphics& g) override
    {
        const auto t0 = std::chrono::steady_clock::now();
        owner.paintEntireComponent (g, false);
        paintSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        ++paints;
    }
    bool invalidateAll() override
    {
        dirty.add (owner.getLocalBounds());
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area.getIntersection (owner.getLocalBounds()));
        return true;
    }
    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> dirty;
    double paintSeconds = 0.0;
    int paints = 0;
};
} // namespace paxtest

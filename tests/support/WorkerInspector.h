#pragma once
// The render worker seen from the inside, for tests: a view published without a render (as the
// worker would publish it), the rendering flag and the pending request set by hand, and whether
// the worker is being stopped.

#include "plugin/RenderWorker.h"

struct brovik::RenderWorker::Inspector
{
    // Publishes view (null: none) with the next generation, as a finished render would.
    static void publish (RenderWorker& w, std::shared_ptr<ClipView> view)
    {
        {
            const juce::ScopedLock sl (w.viewLock);
            if (view != nullptr)
                view->generation = w.viewGeneration.load() + 1;
            w.clipView = std::move (view);
        }
        ++w.viewGeneration;
    }
    // Replaces the view without counting a generation.
    static void setView (RenderWorker& w, std::shared_ptr<const ClipView> view)
    {
        const juce::ScopedLock sl (w.viewLock);
        w.clipView = std::move (view);
    }
    static void setRendering (RenderWorker& w, bool on) { w.rendering = on; }
    static void clearRenderRequest (RenderWorker& w) { w.renderDirty = false; }
    static bool quitting (const RenderWorker& w) { return w.workerQuit.load(); }
};

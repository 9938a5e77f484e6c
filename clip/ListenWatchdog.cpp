/*
 * Notes the block counter at the first playing tick and asks for the direct path once if it has
 * not moved after the grace time; decide() keeps that state, tick() acts on the preview.
 */
#include "clip/ListenWatchdog.h"

#include "clip/Preview.h"

namespace brovik
{
ListenWatchdog::Action ListenWatchdog::decide (bool playing, bool directActive, int blockCounter, juce::uint32 now)
{
    if (!playing)
    {
        watching = false;
        return directActive ? Action::stopDirect : Action::none;
    }
    if (!watching)
    {
        // With 40 blocks at 1000 ms, a tick at 1150 still waits; at 1151, an unchanged 40 starts
        // the direct path.
        baseline = blockCounter;
        startMs = now;
        watching = true;
        checked = false;
    }
    if (checked || directActive)
        return Action::none;
    // Unsigned difference: correct across the counter's wrap.
    if (now - startMs < kGraceMs || blockCounter != baseline)
        return Action::none;

    // Set whether or not the start succeeds, so a failure is not retried until a tick without
    // playback rearms the check.
    checked = true;
    return Action::startDirect;
}

ListenWatchdog::Result ListenWatchdog::tick (Preview& preview, int blockCounter, juce::uint32 now)
{
    switch (decide (preview.isPlaying(), preview.isDirect(), blockCounter, now))
    {
        case Action::stopDirect:
            preview.stopDirectPreview();
            return Result::stopped;
        case Action::startDirect:
            return preview.startDirectPreview() ? Result::started : Result::failed;
        case Action::none:
            break;
    }
    return Result::idle;
}
} // namespace brovik

#pragma once
// The LISTEN preview seen from the inside, for tests: the pending restart, and the playhead and
// the route as the audio routes would leave them.

#include "clip/Preview.h"

struct brovik::Preview::Inspector
{
    static bool restartPending (const Preview& p) { return p.previewRestart.load(); }
    static void clearRestart (Preview& p) { p.previewRestart = false; }
    static void setFraction (Preview& p, float f) { p.previewFraction = f; }
    // As if the direct route played (or had stopped), without a device.
    static void setDirect (Preview& p, bool on) { p.directActive = on; }
};

#pragma once
// Read-only access to an engine's inside for the engine's own tests and benchmarks.

#include "Analysis.h"
#include "Resynthesis.h"
#include "Sizes.h"
#include "pax/Engine.h"

namespace pax::detail
{
struct Inspector
{
    static bool prepared (const Engine& e) { return e.prepared; }
    static const Sizes& sizes (const Engine& e) { return *e.sizes; }
    static const Analysis& analysis (const Engine& e) { return *e.analysis; }
    static const Resynthesis& synthesis (const Engine& e) { return *e.synthesis; }
};
} // namespace pax::detail

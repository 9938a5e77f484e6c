#pragma once
// Runs renders side by side, as many at once as asked: each processor is made and set up on
// the main thread (as a host does), then prepared, played and released on a thread of its
// own. A file that fails is reported and the others go on; a stop signal ends every render,
// each removing its partial file.

#include "Batch.h"
#include "Settings.h"

namespace paxrender
{
struct RunSummary
{
    int rendered = 0, failed = 0, refused = 0;
    int signal = 0; // the stop signal, 0 when none came
    juce::StringArray failedInputs;
};

struct RunOptions
{
    int jobs = 1;
    bool quiet = false;
    bool batch = false; // report per file and a summary, rather than one file's line
};

RunSummary runRenders (const std::vector<Work>& works, const RenderSettings& settings, const RunOptions& options);

// One per core this process may run on.
int availableCores();
} // namespace paxrender

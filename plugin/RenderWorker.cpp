#include "plugin/Processor.h"

#include <chrono>

namespace brovik
{
void BrovikPaxProcessor::workerLoop()
{
    while (! workerQuit.load())
    {
        std::unique_lock<std::mutex> lock (workerMutex);
        workerWake.wait_for (lock, std::chrono::milliseconds (40),
                             [this] { return workerQuit.load() || renderDirty.load() || readySlot.load() >= 0; });
        renderDirty = false;
    }
}
} // namespace brovik

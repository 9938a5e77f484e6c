#include "Runner.h"

#include "Cancel.h"
#include "Progress.h"
#include "Render.h"

#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace paxrender
{
namespace
{
    struct Running
    {
        std::unique_ptr<RenderJob> job;
        std::atomic<juce::int64> framesDone{ 0 };
        std::atomic<bool> finished{ false };
        std::thread thread;
        int number = 0; // 1-based, in the order of the works
    };

    juce::String speed (double audioSeconds, double wallSeconds)
    {
        return juce::String (audioSeconds / std::max (wallSeconds, 1e-9), 1) + "x real time";
    }
} // namespace

int availableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return std::max (1, CPU_COUNT (&set));
    return std::max (1, (int) std::thread::hardware_concurrency());
}

RunSummary runRenders (const std::vector<Work>& works, const RenderSettings& settings, const RunOptions& options)
{
    RunSummary summary;
    const int total = (int) works.size();
    const int jobs = std::max (1, std::min (options.jobs, total));
    Progress progress (!options.quiet && ::isatty (STDERR_FILENO), total);

    std::mutex mutex;
    std::condition_variable wake;
    std::list<Running> running;
    size_t next = 0;
    int done = 0;
    double audioDone = 0.0; // seconds, of finished files

    auto report = [&] (const JobResult& r, const Work& work, int number)
    {
        for (const auto& note : r.notes)
            progress.print ("pax-render: " + note);
        const juce::String position =
            options.batch ? "[" + juce::String (number) + "/" + juce::String (total) + "] " : "";
        switch (r.status)
        {
            case JobResult::Status::rendered:
            {
                ++summary.rendered;
                const double seconds = r.sampleRate > 0.0 ? (double) r.frames / r.sampleRate : 0.0;
                audioDone += seconds;
                // On a terminal the progress line stands for the files that went well.
                if (options.quiet || (options.batch && progress.drawsBar()))
                    break;
                if (options.batch)
                    progress.print ("pax-render: " + position + work.input + " -> " + work.output + "  "
                                    + juce::String (seconds, 1) + " s, " + speed (seconds, r.seconds));
                else
                    progress.print ("pax-render: " + juce::String (seconds, 2) + " s at " + juce::String (r.sampleRate)
                                    + " Hz, latency " + juce::String (r.latency) + " samples, "
                                    + speed (seconds, r.seconds) + " -> " + work.output);
                break;
            }
            case JobResult::Status::cancelled:
                break;
            case JobResult::Status::refused:
            case JobResult::Status::failed:
                ++(r.status == JobResult::Status::refused ? summary.refused : summary.failed);
                summary.failedInputs.add (work.input);
                progress.print ("pax-render: " + position + r.error);
                break;
        }
    };

    // Sets up the next work on the main thread; a work that cannot start is reported at once.
    std::deque<std::pair<std::unique_ptr<RenderJob>, int>> ready;
    auto prepareNext = [&]
    {
        const auto& work = works[next];
        const int number = (int) ++next;
        JobResult failure;
        juce::String folderError;
        std::unique_ptr<RenderJob> job;
        if (options.batch && !ensureParentFolder (work.output, folderError))
            failure.error = folderError;
        else
        {
            try
            {
                job = RenderJob::prepare (work.input, work.output, settings, failure);
            }
            catch (const std::exception& e)
            {
                failure.status = JobResult::Status::failed;
                failure.error = work.input + ": the render could not be set up (" + e.what() + ")";
            }
        }
        if (job != nullptr)
            ready.emplace_back (std::move (job), number);
        else
        {
            report (failure, work, number);
            ++done;
        }
    };
    auto start = [&]
    {
        auto& slot = running.emplace_back();
        slot.job = std::move (ready.front().first);
        slot.number = ready.front().second;
        ready.pop_front();
        slot.thread = std::thread (
            [&slot, &mutex, &wake]
            {
                slot.job->run (slot.framesDone);
                {
                    std::lock_guard<std::mutex> guard (mutex);
                    slot.finished = true;
                }
                wake.notify_all();
            });
    };

    // A render set up ahead waits for each slot, so that a slot restarts the moment its render
    // ends.
    while (next < works.size() || !ready.empty() || !running.empty())
    {
        const bool stopping = stopSignal() != 0;
        if (stopping)
        {
            next = works.size(); // nothing new starts
            ready.clear();
        }
        while (!ready.empty() && (int) running.size() < jobs)
            start();
        while (!stopping && next < works.size() && (int) (running.size() + ready.size()) < jobs + 1)
        {
            prepareNext();
            while (!ready.empty() && (int) running.size() < jobs)
                start();
        }

        {
            std::unique_lock<std::mutex> lock (mutex);
            wake.wait_for (lock, std::chrono::milliseconds (100),
                           [&] {
                               return std::any_of (running.begin(), running.end(),
                                                   [] (const Running& r) { return r.finished.load(); });
                           });
        }

        for (auto it = running.begin(); it != running.end();)
        {
            if (!it->finished)
            {
                ++it;
                continue;
            }
            it->thread.join();
            report (it->job->result(), works[(size_t) it->number - 1], it->number);
            ++done;
            it = running.erase (it);
        }

        double fraction = done, seconds = audioDone;
        for (const auto& r : running)
        {
            const double rate = r.job->sampleRate();
            const auto frames = (double) r.framesDone.load (std::memory_order_relaxed);
            const auto expected = (double) r.job->expectedFrames();
            seconds += rate > 0.0 ? frames / rate : 0.0;
            if (expected > 0.0)
                fraction += std::min (1.0, frames / expected);
        }
        progress.update (done, fraction / std::max (1, total), seconds);
    }
    progress.finish();
    summary.signal = stopSignal();

    if (options.batch && summary.signal == 0)
    {
        const int bad = summary.failed + summary.refused;
        const double wall = progress.elapsedSeconds();
        if (bad > 0)
            progress.print ("pax-render: " + juce::String (summary.rendered) + " of " + juce::String (total)
                            + " files rendered, " + juce::String (bad)
                            + " failed: " + summary.failedInputs.joinIntoString (", "));
        else if (!options.quiet)
            progress.print ("pax-render: " + juce::String (total) + " files rendered, " + juce::String (audioDone, 1)
                            + " s of audio in " + juce::String (wall, 1) + " s (" + speed (audioDone, wall) + ", "
                            + juce::String (jobs) + " at once)");
    }
    return summary;
}
} // namespace paxrender

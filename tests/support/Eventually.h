#pragma once
// Waiting for something other threads do: poll until it has happened, or run a loop until enough
// has happened around it, bounded by a limit so generous that reaching it means it never would
// (or the machine stalled). The failure says it was the limit that was hit, so a loaded machine
// never reads as a broken property.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace paxtest
{
constexpr std::chrono::seconds kWaitLimit{ 60 };

class WaitLimit
{
public:
    explicit WaitLimit (std::chrono::seconds seconds = kWaitLimit) : limit (seconds) {}

    // True once the limit has passed since construction, and from then on (any thread).
    bool reached()
    {
        if (!wasReached.load() && std::chrono::steady_clock::now() - start > limit)
            wasReached = true;
        return wasReached.load();
    }

    // After the loop: a failure, saying so, when it was the limit that ended it.
    testing::AssertionResult notReached (const char* before) const
    {
        if (!wasReached.load())
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the wait's limit of " << limit.count() << " s was hit before " << before;
    }

private:
    const std::chrono::seconds limit;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::atomic<bool> wasReached{ false };
};

// Polls done() until it holds or the limit has passed. Between polls: `between` (the message
// loop, for what the message thread delivers), or else a short sleep.
inline testing::AssertionResult eventually (const std::function<bool()>& done,
                                            const std::function<void()>& between = {},
                                            std::chrono::seconds limit = kWaitLimit)
{
    WaitLimit wait (limit);
    while (!done())
    {
        if (wait.reached())
            return wait.notReached ("it happened");
        if (between)
            between();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return testing::AssertionSuccess();
}
} // namespace paxtest

#pragma once
// Waiting for something another thread does: poll until it has happened, bounded by a limit so
// generous that reaching it means it never would (or the machine stalled). The failure says it
// was the limit that was hit, so a loaded machine never reads as a broken property.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace paxtest
{
constexpr std::chrono::seconds kWaitLimit{ 60 };

// Polls done() until it holds or `limit` has passed. Between polls: `between` (the message loop,
// for what the message thread delivers), or else a short sleep.
inline testing::AssertionResult eventually (const std::function<bool()>& done,
                                            const std::function<void()>& between = {},
                                            std::chrono::seconds limit = kWaitLimit)
{
    const auto start = std::chrono::steady_clock::now();
    while (!done())
    {
        if (std::chrono::steady_clock::now() - start > limit)
            return testing::AssertionFailure()
                   << "the wait's limit of " << limit.count() << " s was hit before it happened";
        if (between)
            between();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return testing::AssertionSuccess();
}
} // namespace paxtest

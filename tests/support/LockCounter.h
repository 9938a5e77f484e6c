#pragma once
// Counts, per thread, the calls that can block: taking a mutex or a read-write lock, waiting on
// a condition variable or a semaphore, sleeping or yielding (what a contended spin lock does),
// and waking another thread (signalling a condition variable, posting a semaphore: a system call
// that may take the condition's internal lock).
// The program that links LockCounter.cpp routes those pthread and libc calls through it; a
// try-lock of a mutex counts too, an atomic try-enter of a juce::SpinLock does not. Under the
// sanitizers, which intercept the same calls themselves, nothing is counted.

#include <cstdint>

namespace paxtest
{
struct LockCounts
{
    int64_t locks = 0;    // mutexes and read-write locks taken or tried
    int64_t waits = 0;    // condition and semaphore waits, sleeps and yields
    int64_t notifies = 0; // condition-variable signals and broadcasts, semaphore posts
};

// Whether this build counts at all.
bool lockCountingAvailable();

// Everything this thread did since it started.
LockCounts threadLockCounts();

// What the current thread did while this object was alive.
class LockScope
{
public:
    LockScope() : start (threadLockCounts()) {}
    LockCounts count() const
    {
        const auto now = threadLockCounts();
        return { now.locks - start.locks, now.waits - start.waits, now.notifies - start.notifies };
    }

private:
    LockCounts start;
};
} // namespace paxtest

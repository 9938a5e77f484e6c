/*
 * Keeps the first stop signal in one atomic that the handler sets and stopSignal() reads, so the
 * winding down happens outside the handler.
 */
#include "Cancel.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace paxrender
{
namespace
{
    std::atomic<int> received{ 0 };
    static_assert (std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

    void onStopSignal (int sig)
    {
        int none = 0;
        // Only a zero is replaced, so a later signal does not change the number first recorded.
        received.compare_exchange_strong (none, sig);
    }
} // namespace

void installSignalHandlers()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    for (int sig : { SIGINT, SIGTERM, SIGHUP })
        sigaction (sig, &action, nullptr);
    std::signal (SIGPIPE, SIG_IGN);
}

int stopSignal() { return received.load (std::memory_order_relaxed); }
} // namespace paxrender

// Stands in for the blocking pthread and libc calls of this program, counts them per thread and
// hands them on to the C library. The system headers are left out on purpose: their declarations
// differ in exception specifications from call to call, and only the symbols matter here, so
// every pointer argument is passed on as it came.
#include "LockCounter.h"
#include "Sanitized.h"

#include <dlfcn.h>

#if PAX_SANITIZED

namespace paxtest
{
bool lockCountingAvailable() { return false; }
LockCounts threadLockCounts() { return {}; }
} // namespace paxtest

#else

namespace
{
thread_local int64_t locks = 0;
thread_local int64_t waits = 0;
thread_local int64_t notifies = 0;

// The C library's own function; `version` where plain dlsym would find an old compatibility
// version (the condition variable waits, whose old versions do not work on today's condvars).
template <typename Fn>
Fn real (Fn& cache, const char* name, const char* version)
{
    if (cache == nullptr && version != nullptr)
        cache = reinterpret_cast<Fn> (dlvsym (RTLD_NEXT, name, version));
    if (cache == nullptr)
        cache = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
    return cache;
}
} // namespace

namespace paxtest
{
bool lockCountingAvailable() { return true; }
LockCounts threadLockCounts() { return { locks, waits, notifies }; }
} // namespace paxtest

// One stand-in: counts into `counter`, then calls the C library's function of the same name.
#define PAX_COUNTED_VERSION(counter, name, version, params, args)                                                      \
    extern "C" int name params                                                                                         \
    {                                                                                                                  \
        ++counter;                                                                                                     \
        static int (*next) params = nullptr;                                                                           \
        return real (next, #name, version) args;                                                                       \
    }
#define PAX_COUNTED(counter, name, params, args) PAX_COUNTED_VERSION (counter, name, nullptr, params, args)

PAX_COUNTED (locks, pthread_mutex_lock, (void* m), (m))
PAX_COUNTED (locks, pthread_mutex_trylock, (void* m), (m))
PAX_COUNTED (locks, pthread_mutex_timedlock, (void* m, const void* t), (m, t))
PAX_COUNTED (locks, pthread_rwlock_rdlock, (void* l), (l))
PAX_COUNTED (locks, pthread_rwlock_wrlock, (void* l), (l))
PAX_COUNTED (locks, pthread_rwlock_tryrdlock, (void* l), (l))
PAX_COUNTED (locks, pthread_rwlock_trywrlock, (void* l), (l))
PAX_COUNTED (locks, pthread_spin_lock, (void* l), (l))
PAX_COUNTED_VERSION (waits, pthread_cond_wait, "GLIBC_2.3.2", (void* c, void* m), (c, m))
PAX_COUNTED_VERSION (waits, pthread_cond_timedwait, "GLIBC_2.3.2", (void* c, void* m, const void* t), (c, m, t))
PAX_COUNTED (waits, pthread_cond_clockwait, (void* c, void* m, int clock, const void* t), (c, m, clock, t))
PAX_COUNTED (waits, sem_wait, (void* s), (s))
PAX_COUNTED (waits, sem_timedwait, (void* s, const void* t), (s, t))
PAX_COUNTED (waits, sched_yield, (), ())
PAX_COUNTED (waits, nanosleep, (const void* t, void* rest), (t, rest))
PAX_COUNTED (waits, clock_nanosleep, (int clock, int flags, const void* t, void* rest), (clock, flags, t, rest))
PAX_COUNTED (waits, usleep, (unsigned int us), (us))
PAX_COUNTED_VERSION (notifies, pthread_cond_signal, "GLIBC_2.3.2", (void* c), (c))
PAX_COUNTED_VERSION (notifies, pthread_cond_broadcast, "GLIBC_2.3.2", (void* c), (c))
PAX_COUNTED (notifies, sem_post, (void* s), (s))

#undef PAX_COUNTED
#undef PAX_COUNTED_VERSION

#endif

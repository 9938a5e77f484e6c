/*
 * Combines a process-wide switch with a processor test whose result is kept after the first call;
 * turning the switch on cannot enable vector code the processor lacks.
 */
#include "VectorCode.h"

#include <atomic>

namespace pax::detail
{
namespace
{
    std::atomic<bool> allowed{ true };
}

bool processorHasVectorCode()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
#else
    return false;
#endif
}

bool vectorCode() { return allowed.load (std::memory_order_relaxed) && processorHasVectorCode(); }

bool allowVectorCode (bool on) { return allowed.exchange (on, std::memory_order_relaxed); }
} // namespace pax::detail

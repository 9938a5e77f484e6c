#pragma once
// Counts heap allocations made by the calling thread while a scope is armed, through a
// replaced global operator new and (outside the sanitizer builds) replaced malloc, calloc,
// realloc and the aligned allocators. Linking this support library installs the replacements.

#include <cstdint>

namespace paxtest
{
// Allocations made by this thread since the process started.
int64_t threadAllocations();

// Allocations the current thread made while this object was alive.
class AllocationScope
{
public:
    AllocationScope() : start (threadAllocations()) {}
    int64_t count() const { return threadAllocations() - start; }

private:
    int64_t start;
};
} // namespace paxtest

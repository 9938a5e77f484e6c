/*
 * Counts heap requests by replacing the global operator new and, where PAX_COUNT_MALLOC is set,
 * the C allocation functions. The replacements add to a counter of the calling thread and take
 * their memory from glibc's __libc_ entry points, so a request is neither counted twice nor sent
 * back into a replacement. threadAllocations() gives out the running total, and AllocationScope
 * subtracts two readings of it. Frees leave the total alone.
 */
#include "AllocationCounter.h"
#include "Sanitized.h"

#include <cstdlib>
#include <new>

// JUCE's own buffers (HeapBlock: AudioBuffer, MemoryBlock, String storage) come from malloc, not
// from operator new, so the C allocator is counted too. The sanitizers replace malloc
// themselves; there only operator new is counted.
#if !PAX_SANITIZED
#define PAX_COUNT_MALLOC 1
extern "C" void* __libc_malloc (std::size_t);
extern "C" void* __libc_calloc (std::size_t, std::size_t);
extern "C" void* __libc_realloc (void*, std::size_t);
extern "C" void* __libc_memalign (std::size_t, std::size_t);
#endif

namespace
{
// One counter per thread needs no atomics, and what a worker allocates meanwhile stays out of a
// scope on the audio thread.
thread_local int64_t allocations = 0;

// With malloc replaced, calling std::malloc here would count one operator new twice.
void* rawMalloc (std::size_t size)
{
#if PAX_COUNT_MALLOC
    return __libc_malloc (size);
#else
    return std::malloc (size);
#endif
}

void* rawAligned (std::size_t align, std::size_t size)
{
#if PAX_COUNT_MALLOC
    return __libc_memalign (align, size);
#else
    return std::aligned_alloc (align, size);
#endif
}

void* allocate (std::size_t size)
{
    ++allocations;
    // malloc may answer a zero size with null, which would look like a failure here, so zero
    // becomes one byte.
    if (void* p = rawMalloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    ++allocations;
    const auto a = static_cast<std::size_t> (align);
    // std::aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 163 / 64 * 64 =
    // 128. Zero stays zero and is then raised to one full alignment.
    const std::size_t rounded = (size + a - 1) / a * a;
    if (void* p = rawAligned (a, rounded == 0 ? a : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace paxtest
{
int64_t threadAllocations() { return allocations; }
} // namespace paxtest

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return rawMalloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return rawMalloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Aligned or not, the blocks come from the malloc family, so plain free suits every form of
// delete.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

#if PAX_COUNT_MALLOC
extern "C"
{
    void* malloc (std::size_t size) noexcept
    {
        ++allocations;
        return __libc_malloc (size);
    }
    void* calloc (std::size_t n, std::size_t size) noexcept
    {
        ++allocations;
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, std::size_t size) noexcept
    {
        // Counted even when the block shrinks or stays in place.
        ++allocations;
        return __libc_realloc (p, size);
    }
    void* aligned_alloc (std::size_t align, std::size_t size) noexcept
    {
        ++allocations;
        return __libc_memalign (align, size);
    }
    void* memalign (std::size_t align, std::size_t size) noexcept
    {
        ++allocations;
        return __libc_memalign (align, size);
    }
    int posix_memalign (void** out, std::size_t align, std::size_t size) noexcept
    {
        ++allocations;
        // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 48 & 47 is 32 and
        // is refused. Errors are returned as codes, as POSIX asks.
        if (align < sizeof (void*) || (align & (align - 1)) != 0)
            return 22; // EINVAL
        *out = __libc_memalign (align, size);
        return *out != nullptr ? 0 : 12; // ENOMEM
    }
}
#endif

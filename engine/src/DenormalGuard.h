#pragma once
// Flushes denormals to zero for the lifetime of the object and restores the previous mode,
// so decaying filter states and grain tails never fall onto the slow path.

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <xmmintrin.h>
#endif
#include <cstdint>

namespace pax::detail
{
class DenormalGuard
{
public:
    DenormalGuard()
    {
#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
        saved = _mm_getcsr();
        _mm_setcsr (saved | 0x8040u); // flush-to-zero and denormals-are-zero
#elif defined(__aarch64__)
        uint64_t fpcr;
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
        saved = fpcr;
        __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr | (1ull << 24)));
#endif
    }

    ~DenormalGuard()
    {
#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
        _mm_setcsr ((unsigned int) saved);
#elif defined(__aarch64__)
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved));
#endif
    }

    DenormalGuard (const DenormalGuard&) = delete;
    DenormalGuard& operator= (const DenormalGuard&) = delete;

private:
    uint64_t saved = 0;
};
} // namespace pax::detail

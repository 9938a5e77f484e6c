#pragma once
// PAX_SANITIZED is 1 in builds under AddressSanitizer or ThreadSanitizer, which replace the
// allocator and intercept the blocking calls themselves. GCC says so with macros, clang only
// through __has_feature.

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PAX_SANITIZED 1
#endif
#endif

#ifndef PAX_SANITIZED
#define PAX_SANITIZED 0
#endif

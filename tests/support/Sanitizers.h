#pragma once
// Whether this test binary runs under AddressSanitizer, whose runtime keeps freed memory in a
// quarantine and reserves terabytes of address space: measures of a process's memory, and limits on
// it, hold only for the plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

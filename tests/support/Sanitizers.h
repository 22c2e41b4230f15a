#pragma once
// Whether this build runs under a sanitizer whose shadow memory needs more address space than
// a test's address-space limit leaves.
namespace support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShadowMemory = true;
#else
inline constexpr bool kShadowMemory = false;
#endif

} // namespace support

#pragma once
// The leak checker run now rather than at exit, so a test can name the step
// that leaked. Without the address sanitizer it finds nothing.

#if defined(__SANITIZE_ADDRESS__)
#define LUMARO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMARO_LEAK_CHECK 1
#endif
#endif

#ifdef LUMARO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// True when memory was found that nothing points to; the report goes to stderr.
inline bool leaksFoundSoFar()
{
#ifdef LUMARO_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}

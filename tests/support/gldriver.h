#pragma once

#include <dlfcn.h>

namespace testing_tools {

// Mesa's GLX vendor library and driver are unloaded at exit, which hides their
// own leaks from the suppression list; keeps them mapped. Call before the first
// window renders.
inline void keepGlDriverMapped()
{
    static void* vendor = dlopen("/usr/lib/x86_64-linux-gnu/libGLX_mesa.so.0", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    static void* driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    (void)vendor;
    (void)driver;
}

} // namespace testing_tools

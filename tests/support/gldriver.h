#pragma once

#include <dlfcn.h>

namespace testing_tools {

// Mesa unloads its driver at exit, which hides the driver's own leaks from the
// suppression list; keeps it mapped. Call before the first window renders.
inline void keepGlDriverMapped()
{
    static void* driver = dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    (void)driver;
}

} // namespace testing_tools

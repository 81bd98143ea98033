// Leaks one allocation of its own on purpose: the suite's leak checker options
// must still fail a program like this (suppressions name system libraries only).
// With a library's path, the leak comes from that library, opened and closed
// again before exit.
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace {

char* volatile g_last;

__attribute__((noinline)) void leakOwnAllocation()
{
    char* block = new char[4096];
    std::memset(block, 1, 4096);
    g_last = block;
    g_last = nullptr;
}

void leakFromLibrary(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return;
    if (auto leak = reinterpret_cast<void (*)()>(dlsym(library, "leakFromClosedLibrary")))
        leak();
    dlclose(library);
}

} // namespace

int main(int argc, char** argv)
{
    // On a thread of its own, so no stale copy of the pointer stays on a stack
    // the checker scans at exit.
    if (argc > 1)
        std::thread(leakFromLibrary, argv[1]).join();
    else
        std::thread(leakOwnAllocation).join();
    return 0;
}

// Leaks one allocation of its own on purpose, from a library that the probe
// closes before it exits.
#include <cstring>

namespace {
char* volatile g_last;
}

extern "C" __attribute__((noinline)) void leakFromClosedLibrary()
{
    char* block = new char[4096];
    std::memset(block, 2, 4096);
    g_last = block;
    g_last = nullptr;
}

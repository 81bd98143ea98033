// Leaks one allocation of its own on purpose: the suite's leak checker options
// must still fail a program like this (suppressions name system libraries only).
#include <cstring>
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

} // namespace

int main()
{
    // On a thread of its own, so no stale copy of the pointer stays on a stack
    // the checker scans at exit.
    std::thread(leakOwnAllocation).join();
    return 0;
}

// Thread wrappers and the guarded pointer list of the receiver runtime.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <string>
#include <vector>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// A worker loop owned by a decoder or renderer handle: the thread calls the
// run operation until it returns false or the owner sets the stop flag.
class MF_NAME(Thread) {
public:
    using RunFunction = bool (*)(void* argument);

    MF_NAME(Thread)() = default;
    virtual ~MF_NAME(Thread)() = default;
    MF_NAME(Thread)(const MF_NAME(Thread)&) = delete;
    MF_NAME(Thread)& operator=(const MF_NAME(Thread)&) = delete;

    // Thread entry; `thread` is the MF_NAME(Thread) to run. Returns 0.
    static void* ThreadProc(void* thread);

    // Starts the OS thread with a 1 MiB stack; false when it could not start.
    // Must be called once, after run, argument and name are filled in.
    [[nodiscard]] bool Start();
    // Waits for the thread; the owner sets `stop` (or makes run return false) first.
    void Join();

    RunFunction run = nullptr;
    void* argument = nullptr;
    std::string name;
    // Written by the owner, read by the thread after every unit of work.
    std::atomic<bool> stop{false};

private:
    pthread_t thread_{};
    bool started_ = false;
};

// The OS name of a thread named `name` (log lines keep the full name): without
// a leading "Orvanti " and a trailing " Thread", cut to Linux's 15 bytes.
std::string OsThreadName(const std::string& name);

// A plain thread record for the library's own threads; allocated with malloc
// by Create, joined and then freed by exactly one thread.
struct ThreadHandle {
    using Function = int (*)(void* argument);

    pthread_t handle;
    uint32_t threadId; // written by the thread itself: read it only after Join
    Function function;
    void* argument;

    // Null when the record cannot be allocated or the thread cannot start.
    static ThreadHandle* Create(Function function, void* argument);
    // 0 when the thread has ended, -2 when waiting for it failed.
    static int Join(ThreadHandle* handle);
    // Frees the record; 0, or -1 when the thread could not be released.
    static int Free(ThreadHandle* handle);

    bool joined;
};

// A mutex-guarded vector of pointers it does not own. Size and At are separate
// locked calls: walkers take entries by index and re-check the size each step.
class GuardedPtrList {
public:
    GuardedPtrList() = default;
    ~GuardedPtrList();
    GuardedPtrList(const GuardedPtrList&) = delete;
    GuardedPtrList& operator=(const GuardedPtrList&) = delete;

    size_t Size();
    void* At(size_t i);
    // 0 when the first entry equal to p was removed, -1 when absent.
    int Remove(void* p);

    // Users append (and do other compound updates) under the list's own mutex.
    std::mutex& Mutex() { return mutex_; }
    // Only with Mutex() held.
    std::vector<void*>& EntriesLocked() { return entries_; }

private:
    std::mutex mutex_;
    std::vector<void*> entries_;
};

} // namespace MF_NAMESPACE

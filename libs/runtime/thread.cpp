/*
 * Runs work on POSIX threads in two ways and guards a shared pointer list. The looping thread
 * class calls run again and again, and its owner must Join before the object goes away, since the
 * thread works directly on its fields. ThreadHandle runs its function once, and its record passes
 * from Create through Join to Free. The list takes its lock separately for each call.
 */
#include "libs/runtime/thread.h"

#include <cstdlib>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace MF_NAMESPACE {

namespace {

// Linux thread names hold at most 15 bytes.
constexpr size_t kMaxThreadName = 15;
constexpr size_t kThreadStackBytes = 1024 * 1024;

void* RunThreadHandle(void* record)
{
    auto* h = static_cast<ThreadHandle*>(record);
    h->threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
    h->function(h->argument);
    return nullptr;
}

} // namespace

std::string OsThreadName(const std::string& name)
{
    // The maker's word and the trailing " Thread" say nothing in 15 bytes.
    static const std::string kPrefix = "Orvanti ";
    static const std::string kSuffix = " Thread";
    std::string shortName = name;
    if (shortName.compare(0, kPrefix.size(), kPrefix) == 0)
        shortName.erase(0, kPrefix.size());
    if (shortName.size() >= kSuffix.size()
        && shortName.compare(shortName.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0)
        shortName.erase(shortName.size() - kSuffix.size());
    // "Screen Mirroring Thread" has become the 16 characters "Screen Mirroring" here and is cut to
    // "Screen Mirrorin"; pthread_setname_np refuses a longer name instead of cutting it.
    return shortName.substr(0, kMaxThreadName);
}

void* MF_NAME(Thread)::ThreadProc(void* thread)
{
    auto* self = static_cast<MF_NAME(Thread)*>(thread);
    if (!self->name.empty())
        pthread_setname_np(pthread_self(), OsThreadName(self->name).c_str());
    for (;;) {
        // The stop flag is looked at only after a call, so run executes at least once even when
        // stop was set before Start.
        if (!self->run(self->argument))
            break;
        sched_yield();
        if (self->stop.load())
            break;
    }
    return nullptr;
}

bool MF_NAME(Thread)::Start()
{
    if (started_ || !run)
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    pthread_attr_setstacksize(&attr, kThreadStackBytes);
    started_ = pthread_create(&thread_, &attr, &MF_NAME(Thread)::ThreadProc, this) == 0;
    pthread_attr_destroy(&attr);
    return started_;
}

void MF_NAME(Thread)::Join()
{
    if (!started_)
        return;
    pthread_join(thread_, nullptr);
    started_ = false;
}

ThreadHandle* ThreadHandle::Create(Function function, void* argument)
{
    auto* h = static_cast<ThreadHandle*>(std::malloc(sizeof(ThreadHandle)));
    if (!h)
        return nullptr;
    // malloc runs no constructors, so the fields are set by hand, and before pthread_create
    // because the new thread reads the record straight away.
    h->threadId = 0;
    h->function = function;
    h->argument = argument;
    h->joined = false;
    if (pthread_create(&h->handle, nullptr, &RunThreadHandle, h) != 0) {
        std::free(h);
        return nullptr;
    }
    return h;
}

int ThreadHandle::Join(ThreadHandle* handle)
{
    if (!handle)
        return -2;
    if (handle->joined)
        return 0;
    if (pthread_join(handle->handle, nullptr) != 0)
        return -2;
    handle->joined = true;
    return 0;
}

int ThreadHandle::Free(ThreadHandle* handle)
{
    if (!handle)
        return -1;
    // A thread that was never joined is detached so its resources still go.
    const int result = handle->joined || pthread_detach(handle->handle) == 0 ? 0 : -1;
    std::free(handle);
    return result;
}

GuardedPtrList::~GuardedPtrList()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

size_t GuardedPtrList::Size()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
}

void* GuardedPtrList::At(size_t i)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The list may have shrunk since the caller asked for Size, so a stale index gives null
    // instead of reading past the end.
    return i < entries_.size() ? entries_[i] : nullptr;
}

int GuardedPtrList::Remove(void* p)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (*it == p) {
            // erase invalidates the iterator, hence the immediate return, and moves later entries
            // down one place, which shifts the indexes a walker uses.
            entries_.erase(it);
            return 0;
        }
    }
    return -1;
}

} // namespace MF_NAMESPACE

// "Destroy waits for the callers still inside": the one guard the decoders and
// renderers use when a host thread may be inside one of their calls (perhaps
// waiting in a queue) while another thread closes or destroys them.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// Callers enter before they touch the guarded state and leave after; Close
// turns new callers away, ends the waits of those inside through `wake` and
// returns once the last has left, so its caller may free what they used.
class CallerGuard {
public:
    CallerGuard() = default;
    CallerGuard(const CallerGuard&) = delete;
    CallerGuard& operator=(const CallerGuard&) = delete;

    // False once closed: the caller must not touch the guarded state.
    [[nodiscard]] bool Enter();
    void Leave();
    // `wake` ends whatever wait a caller may be in. It is called again while
    // a caller is still inside, so one that began to wait after the first
    // call is woken as well. Must not be called by a caller that is inside.
    void Close(const std::function<void()>& wake = {});
    // Lets callers in again (a handle made anew by a later Init).
    void Reopen();
    bool Closed() const;

    // Enter for one scope; test it before use.
    class Scope {
    public:
        explicit Scope(CallerGuard& guard) : guard_(guard), entered_(guard.Enter()) {}
        ~Scope()
        {
            if (entered_)
                guard_.Leave();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        CallerGuard& guard_;
        const bool entered_;
    };

private:
    mutable std::mutex mutex_;
    std::condition_variable left_;
    int inside_ = 0;
    bool closed_ = false;
};

} // namespace MF_NAMESPACE

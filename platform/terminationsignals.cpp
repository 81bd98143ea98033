/*
 * Turns the first SIGTERM or SIGINT into a byte on a pipe that an event loop can watch.
 */
#include "platform/terminationsignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform::termination_signals {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_first{0};

void onSignal(int signal)
{
    int expected = 0;
    // Only the first signal finds 0 here. A later one, of either kind, exits at once: SIGINT, 2,
    // gives status 130.
    if (!g_first.compare_exchange_strong(expected, signal))
        _exit(128 + signal);
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

int install()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return g_pipe[0];
}

int received()
{
    return g_first.load();
}

} // namespace platform::termination_signals

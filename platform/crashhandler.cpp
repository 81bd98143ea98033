#include "crashhandler.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathMax = 4096;

char g_folder[kPathMax];
char g_header[2 * kPathMax];
size_t g_headerLength = 0;
bool g_installed = false;
char g_altStack[64 * 1024];

void appendNumber(char* out, size_t& length, size_t capacity, unsigned long value)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while (value && n < 24);
    while (n && length + 1 < capacity)
        out[length++] = digits[--n];
    out[length] = '\0';
}

void appendText(char* out, size_t& length, size_t capacity, const char* text)
{
    while (*text && length + 1 < capacity)
        out[length++] = *text++;
    out[length] = '\0';
}

void writeAll(int fd, const char* data, size_t length)
{
    while (length) {
        const ssize_t n = ::write(fd, data, length);
        if (n <= 0)
            return;
        data += n;
        length -= size_t(n);
    }
}

void onFatalSignal(int signal)
{
    char path[kPathMax + 64];
    size_t length = 0;
    appendText(path, length, sizeof path, g_folder);
    appendText(path, length, sizeof path, "/crash-");
    appendNumber(path, length, sizeof path, static_cast<unsigned long>(::time(nullptr)));
    appendText(path, length, sizeof path, "-");
    appendNumber(path, length, sizeof path, static_cast<unsigned long>(::getpid()));
    appendText(path, length, sizeof path, ".txt");

    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        char line[64];
        size_t lineLength = 0;
        appendText(line, lineLength, sizeof line, "signal: ");
        appendNumber(line, lineLength, sizeof line, static_cast<unsigned long>(signal));
        appendText(line, lineLength, sizeof line, "\n");
        writeAll(fd, line, lineLength);
        writeAll(fd, g_header, g_headerLength);
        void* frames[128];
        const int count = ::backtrace(frames, 128);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }

    // Let the default action end the process with the same signal.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

int installHandlers()
{
    stack_t stack {};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr); // so a stack overflow can still be reported

    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    action.sa_flags = SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        if (::sigaction(signal, &action, nullptr) != 0)
            return errno;
    return 0;
}

} // namespace

int CrashHandler::install(const std::string& reportFolder, const std::string& logFilePath, const std::string& release)
{
    if (reportFolder.size() >= kPathMax || logFilePath.size() >= kPathMax)
        return ENAMETOOLONG;
    if (::mkdir(reportFolder.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    std::strcpy(g_folder, reportFolder.c_str());

    g_headerLength = 0;
    appendText(g_header, g_headerLength, sizeof g_header, "release: ");
    appendText(g_header, g_headerLength, sizeof g_header, release.c_str());
    appendText(g_header, g_headerLength, sizeof g_header, "\nlog: ");
    appendText(g_header, g_headerLength, sizeof g_header, logFilePath.c_str());
    appendText(g_header, g_headerLength, sizeof g_header, "\nbacktrace:\n");

    // The first backtrace() loads libgcc's unwinder, which allocates: do it now,
    // not inside the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    const int result = installHandlers();
    g_installed = result == 0;
    return result;
}

int CrashHandler::reinstall()
{
    if (!g_installed)
        return EINVAL;
    return installHandlers();
}

void CrashHandler::uninstall()
{
    if (!g_installed)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    g_installed = false;
}

} // namespace platform

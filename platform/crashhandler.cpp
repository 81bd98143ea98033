#include "crashhandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kPathMax = 4096;
// Longest user id, segment, release or environment kept in a report.
constexpr size_t kValueMax = 1024;
constexpr int kMaxFrames = 128;

// What the signal handler reads: complete before it is published, never changed after.
struct Prepared
{
    char reportPath[kPathMax + 64];
    char temporaryPath[kPathMax + 64];
    char header[kPathMax + 4 * kValueMax + 256];
    size_t headerLength = 0;
};

// The values the header is made of; written on the caller's thread only.
struct Fields
{
    std::string folder;
    std::string eventId;
    std::string release;
    std::string environment;
    std::string logFilePath;
    std::string userId;
    std::string segment;
};

std::mutex g_lock;
Fields g_fields;
// Every header ever published stays alive: a handler on another thread may
// still be reading an older one. One per install or user change.
std::vector<std::unique_ptr<Prepared>> g_published;
std::atomic<const Prepared*> g_prepared {nullptr};
// Thread id of the thread writing the report; one report per process.
std::atomic<long> g_reportingThread {0};
bool g_installed = false;
CrashHandler::Logger g_logger = nullptr;
void* g_loggerData = nullptr;
char g_altStack[64 * 1024];

void log(int level, const char* format, ...)
{
    if (!g_logger)
        return;
    va_list args;
    va_start(args, format);
    g_logger(level, format, args, g_loggerData);
    va_end(args);
}

void appendNumber(char* out, size_t& length, size_t capacity, unsigned long value, int minDigits = 1)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = char('0' + value % 10);
        value /= 10;
    } while ((value || n < minDigits) && n < 24);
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
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        length -= size_t(n);
    }
}

// One line of the report; a value may not break the line structure.
std::string headerValue(const std::string& value)
{
    std::string clean = value.substr(0, kValueMax);
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return clean;
}

std::string newEventId()
{
    unsigned char bytes[16] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    // A version-4 UUID without its dashes.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    char text[33];
    for (size_t i = 0; i < sizeof bytes; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return std::string(text, 32);
}

// Builds the handler's view of the fields and publishes it. Caller holds g_lock.
void publishLocked()
{
    auto prepared = std::make_unique<Prepared>();
    std::snprintf(prepared->reportPath, sizeof prepared->reportPath, "%s/crash-%s.txt", g_fields.folder.c_str(),
                  g_fields.eventId.c_str());
    std::snprintf(prepared->temporaryPath, sizeof prepared->temporaryPath, "%s/crash-%s.tmp",
                  g_fields.folder.c_str(), g_fields.eventId.c_str());
    const std::pair<const char*, const std::string*> lines[] = {
        {"event_id: ", &g_fields.eventId},   {"release: ", &g_fields.release}, {"environment: ", &g_fields.environment},
        {"user: ", &g_fields.userId},        {"segment: ", &g_fields.segment}, {"log: ", &g_fields.logFilePath}};
    size_t& length = prepared->headerLength;
    for (const auto& [key, value] : lines) {
        appendText(prepared->header, length, sizeof prepared->header, key);
        appendText(prepared->header, length, sizeof prepared->header, value->c_str());
        appendText(prepared->header, length, sizeof prepared->header, "\n");
    }
    appendText(prepared->header, length, sizeof prepared->header, "backtrace:\n");
    g_prepared.store(prepared.get(), std::memory_order_release);
    g_published.push_back(std::move(prepared));
}

void dieWith(int signal)
{
    // Let the default action end the process with the same signal.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    ::raise(signal);
}

void writeReport(const Prepared& prepared, int signal)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int fd = ::open(prepared.temporaryPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[96];
    size_t length = 0;
    appendText(line, length, sizeof line, "signal: ");
    appendNumber(line, length, sizeof line, static_cast<unsigned long>(signal));
    appendText(line, length, sizeof line, "\ntime: ");
    appendNumber(line, length, sizeof line, static_cast<unsigned long>(now.tv_sec));
    appendText(line, length, sizeof line, ".");
    appendNumber(line, length, sizeof line, static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
    appendText(line, length, sizeof line, "\n");
    writeAll(fd, line, length);
    writeAll(fd, prepared.header, prepared.headerLength);
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    writeAll(fd, "end\n", 4);
    ::fsync(fd);
    ::close(fd);
    ::rename(prepared.temporaryPath, prepared.reportPath);
}

void onFatalSignal(int signal)
{
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    if (!g_reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            dieWith(signal); // the handler itself faulted
            return;
        }
        // Another thread writes the report and then ends the process.
        for (;;)
            ::pause();
    }
    if (const Prepared* prepared = g_prepared.load(std::memory_order_acquire))
        writeReport(*prepared, signal);
    dieWith(signal);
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

void CrashHandler::setLogger(Logger logger, void* userData)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_logger = logger;
    g_loggerData = userData;
}

int CrashHandler::install(const std::string& reportFolder, const std::string& logFilePath, const std::string& release,
                          const std::string& environment)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (reportFolder.size() >= kPathMax || logFilePath.size() >= kPathMax) {
        log(Error, "report folder or log path too long");
        return ENAMETOOLONG;
    }
    if (::mkdir(reportFolder.c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        log(Error, "cannot create the report folder: %s", std::strerror(error));
        return error;
    }
    // Reports hold the log's path and a backtrace: the folder is the user's alone.
    if (::chmod(reportFolder.c_str(), 0700) != 0) {
        const int error = errno;
        log(Error, "cannot restrict the report folder: %s", std::strerror(error));
        return error;
    }
    log(Debug, "using report folder %s", reportFolder.c_str());

    g_fields.folder = reportFolder;
    g_fields.eventId = newEventId();
    g_fields.release = headerValue(release);
    g_fields.environment = headerValue(environment);
    g_fields.logFilePath = headerValue(logFilePath);
    publishLocked();

    // The first backtrace() loads libgcc's unwinder, which allocates: do it now,
    // not inside the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    const int result = installHandlers();
    g_installed = result == 0;
    if (result != 0)
        log(Error, "cannot install the signal handlers: %s", std::strerror(result));
    else
        log(Debug, "signal handlers installed");
    return result;
}

int CrashHandler::reinstall()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_installed)
        return EINVAL;
    return installHandlers();
}

void CrashHandler::uninstall()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_installed)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    g_installed = false;
}

void CrashHandler::setUser(const std::string& userId, const std::string& segment)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_fields.userId = headerValue(userId);
    g_fields.segment = headerValue(segment);
    // Before install there is no folder to write to yet; install publishes these.
    if (!g_fields.folder.empty())
        publishLocked();
}

} // namespace platform

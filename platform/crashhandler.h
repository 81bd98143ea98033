#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// Fatal-signal handlers that write one crash report per process into a folder,
// then let the signal kill the process. A report is text lines "key: value"
// (signal, time, event_id, release, environment, user, segment, log), then
// "backtrace:", one line per frame, and "end". It is written under a temporary
// name and renamed when complete, so a reader never sees half a report.
// Everything the handler reads is prepared beforehand and published with one
// atomic store, so the handler itself only makes async-signal-safe calls.
class CrashHandler
{
public:
    // Levels of the layer's own diagnostics.
    enum LogLevel { Debug = -1, Info = 0, Warning = 1, Error = 2, Fatal = 3 };
    using Logger = void (*)(int level, const char* format, va_list args, void* userData);

    // Receives the layer's diagnostics (never called from the signal handler).
    static void setLogger(Logger logger, void* userData);

    // Draws this process's event id and installs the handlers.
    // Returns 0 on success, otherwise an errno value (folder or signal set-up failed).
    static int install(const std::string& reportFolder, const std::string& logFilePath, const std::string& release,
                       const std::string& environment);
    // Installs the handlers again, over any that other code put in place since.
    static int reinstall();
    static void uninstall();

    // Reports written from now on name this user and segment. Also before or
    // after a failed install; control characters become blanks.
    static void setUser(const std::string& userId, const std::string& segment);
};

} // namespace platform

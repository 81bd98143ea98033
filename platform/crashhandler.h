#pragma once

#include <string>

namespace platform {

// Fatal-signal handlers that write a crash report (signal, release, log file
// path and a backtrace) into a folder, then let the signal kill the process.
// Everything the handler needs is prepared by install(), so the handler itself
// only makes async-signal-safe calls.
class CrashHandler
{
public:
    // Returns 0 on success, otherwise an errno value (folder or signal set-up failed).
    static int install(const std::string& reportFolder, const std::string& logFilePath, const std::string& release);
    // Installs the handlers again, over any that other code put in place since.
    static int reinstall();
    static void uninstall();
};

} // namespace platform

#pragma once

#include <QString>

namespace nuvel {

// The program's log sink: every Qt message of every thread becomes one record
// "time|LEVEL|thread|message" on standard output and in the run's log file.
// Continuation lines of a multi-line message are indented, so a record is
// always one time-stamped line plus its indented tail.
class Logger
{
public:
    // Opens (appends to, never truncates) the file and routes Qt's messages here.
    // Returns false when the file cannot be opened; the console still gets records.
    static bool install(const QString& filePath);
    // Restores Qt's default handler and closes the file.
    static void uninstall();

    // One formatted record, without the line end; exposed for tests.
    static QString formatRecord(QtMsgType type, const QString& threadName, const QString& message);
};

} // namespace nuvel

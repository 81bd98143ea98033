#pragma once

#include "analytics/sentrydsn.h"

#include <QObject>
#include <QString>

#include <cstdarg>
#include <memory>
#include <optional>

namespace nuvel {

class CrashReportUploader;

// Crash reporting for the run: a fatal signal leaves one report (release,
// environment, user, "segment" tag, backtrace and the run's log path) in the
// data folder's ".sentry_native" folder; a later run sends it to the service.
// Created by main() on the GUI thread before the single-instance check and
// deleted after the QML engine. GUI thread only.
class SentryController : public QObject
{
    Q_OBJECT

public:
    explicit SentryController(const QString& logFilePath, QObject* parent = nullptr);
    ~SentryController() override;

    void reinstallBackend();
    // User id (the serial, else the machine's identifier) and "segment" tag of later reports.
    void setUser(QString serial, const QString& segment);
    // Sends the reports of earlier runs; main() calls it once this run holds the instance lock.
    void uploadPendingReports();

    bool isStarted() const { return m_started; }
    // Folder that receives crash reports.
    QString databasePath() const { return m_databasePath; }

private:
    QString m_databasePath;
    bool m_started = false;
    std::optional<SentryDsn> m_dsn;
    QString m_userId;
    QString m_segment;
    std::unique_ptr<CrashReportUploader> m_uploader;
};

// The crash layer's diagnostics as debug lines; the level is not used.
void qSentryLogger(int level, const char* message, va_list args, void* userdata);

} // namespace nuvel

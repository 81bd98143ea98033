#pragma once

#include <QObject>
#include <QString>

namespace nuvel {

// Crash reporting for the run: fatal signals leave a report with a backtrace
// and the run's log file path in the data folder's ".sentry_native" folder.
// Created by main() on the GUI thread before the single-instance check and
// deleted after the QML engine.
class SentryController : public QObject
{
    Q_OBJECT

public:
    explicit SentryController(const QString& logFilePath, QObject* parent = nullptr);
    ~SentryController() override;

    void reinstallBackend();
    bool isStarted() const { return m_started; }
    // Folder that receives crash reports.
    QString databasePath() const { return m_databasePath; }

private:
    QString m_databasePath;
    bool m_started = false;
};

} // namespace nuvel

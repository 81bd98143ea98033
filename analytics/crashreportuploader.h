#pragma once

#include "analytics/sentrydsn.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QNetworkReply;

namespace nuvel {

class NetworkAccessManager;

// Sends the crash reports left by earlier runs, one envelope per report, one
// at a time through the program's HTTP client (so the process's proxy applies).
// A report is deleted once delivered or refused for good; when the service
// cannot take one now, it and the rest stay for the next start.
// GUI thread only; work happens on its event loop.
class CrashReportUploader : public QObject
{
    Q_OBJECT

public:
    // Reports beyond the newest this many are deleted unsent.
    static constexpr int kMaxPendingReports = 20;
    // The attachment is at most this tail of the crashed run's log.
    static constexpr qint64 kMaxAttachmentBytes = 1024 * 1024;
    static constexpr int kTimeoutMs = 30000;

    CrashReportUploader(const QString& reportFolder, const SentryDsn& dsn, QObject* parent = nullptr);
    ~CrashReportUploader() override;

    // Trims the folder and starts sending; call once.
    void start();

Q_SIGNALS:
    // Every report was sent, deleted or kept.
    void finished();

private:
    void sendNext();
    void onReply(QNetworkReply* reply);
    void remove(const QString& path);

    QString m_folder;
    SentryDsn m_dsn;
    QStringList m_queue; // report paths, newest first
    QString m_current;
    QString m_currentEventId;
    NetworkAccessManager* m_network = nullptr; // from the pool, released in the destructor
};

} // namespace nuvel

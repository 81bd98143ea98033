/*
 * Sends saved crash reports over HTTP, one after another, and deletes those that are settled.
 * start() cleans the folder and fills m_queue; sendNext() takes paths until one parses, posts it
 * and returns; onReply() settles that report and calls sendNext() again. m_current and
 * m_currentEventId carry the report in flight from one to the other, so two requests must not
 * overlap. Once the queue is empty and no reply is awaited, finished() is emitted.
 */
#include "crashreportuploader.h"

#include "analytics/crashreport.h"
#include "analytics/crashuploadpolicy.h"
#include "services/networkaccessmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace nuvel {
namespace {

// The end of the log, at most maxBytes, starting at a line.
QByteArray logTail(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    // A missing or unreadable log gives no bytes, and envelope() then sends the report without an
    // attachment.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= maxBytes)
        return file.readAll();
    file.seek(size - maxBytes);
    QByteArray tail = file.read(maxBytes);
    // The cut can fall inside a line, so everything up to the first newline goes, even a line that
    // happened to be whole. A tail with no newline is dropped entirely.
    const int lineStart = tail.indexOf('\n');
    return lineStart < 0 ? QByteArray() : tail.mid(lineStart + 1);
}

QByteArray item(const QJsonObject& header, const QByteArray& payload)
{
    QJsonObject withLength = header;
    // The length counts the payload's bytes, which lets a payload such as the log contain newlines
    // without ending the item early.
    withLength.insert(QStringLiteral("length"), payload.size());
    return QJsonDocument(withLength).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
}

QByteArray envelope(const CrashReport& report, const SentryDsn& dsn)
{
    const QJsonObject header{{QStringLiteral("event_id"), report.eventId()},
                             {QStringLiteral("dsn"), dsn.text()},
                             {QStringLiteral("sent_at"),
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    // One header line for the whole envelope comes first, then the items, each with its own header
    // line.
    QByteArray body = QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n';
    body += item({{QStringLiteral("type"), QStringLiteral("event")}},
                 QJsonDocument(report.event()).toJson(QJsonDocument::Compact));
    const QByteArray log = logTail(report.logFilePath(), CrashReportUploader::kMaxAttachmentBytes);
    if (!log.isEmpty()) {
        body += item({{QStringLiteral("type"), QStringLiteral("attachment")},
                      {QStringLiteral("filename"), QFileInfo(report.logFilePath()).fileName()},
                      {QStringLiteral("content_type"), QStringLiteral("text/plain")},
                      {QStringLiteral("attachment_type"), QStringLiteral("event.attachment")}},
                     log);
    }
    return body;
}

} // namespace

CrashReportUploader::CrashReportUploader(const QString& reportFolder, const SentryDsn& dsn, QObject* parent)
    : QObject(parent)
    , m_folder(reportFolder)
    , m_dsn(dsn)
    , m_network(NetworkAccessManagerPool::acquire(this))
{
    // sendNext() posts to this same URL, which is how its replies find onReply().
    m_network->setReplyHandler(m_dsn.envelopeUrl().toString(), [this](QNetworkReply* reply) { onReply(reply); });
}

CrashReportUploader::~CrashReportUploader()
{
    // The pool is given the same key as in acquire().
    NetworkAccessManagerPool::release(this);
}

void CrashReportUploader::start()
{
    const QDir folder(m_folder);
    // A run that died while its handler wrote leaves only a temporary file.
    for (const QString& name : folder.entryList({QStringLiteral("crash-*.tmp")}, QDir::Files)) {
        qWarning().noquote() << QStringLiteral("Deleted the incomplete crash report %1").arg(name);
        remove(folder.filePath(name));
    }
    // QDir::Time puts the newest first, which the trimming below relies on: with 23 reports,
    // mid(20) names the 3 oldest.
    const QStringList reports = folder.entryList({QStringLiteral("crash-*.txt")}, QDir::Files, QDir::Time);
    if (reports.size() > kMaxPendingReports) {
        for (const QString& name : reports.mid(kMaxPendingReports))
            remove(folder.filePath(name));
        qWarning().noquote() << QStringLiteral("Deleted %1 crash reports beyond the %2 newest")
                                    .arg(reports.size() - kMaxPendingReports)
                                    .arg(kMaxPendingReports);
    }
    for (const QString& name : reports.mid(0, kMaxPendingReports))
        m_queue.append(folder.filePath(name));
    // With nothing to send, finished() is emitted before start() returns, so connect to it
    // beforehand.
    sendNext();
}

void CrashReportUploader::sendNext()
{
    while (!m_queue.isEmpty()) {
        const QString path = m_queue.takeFirst();
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            // An unreadable file stays on disk, so the next start finds it again.
            qWarning().noquote() << QStringLiteral("Cannot read the crash report %1: %2").arg(name, file.errorString());
            continue;
        }
        // The size is checked before readAll(), so a huge file is not loaded just to be rejected
        // by parse().
        if (file.size() > CrashReport::kMaxBytes) {
            qWarning().noquote() << QStringLiteral("Deleted the crash report %1: larger than %2 bytes")
                                        .arg(name)
                                        .arg(CrashReport::kMaxBytes);
            remove(path);
            continue;
        }
        const std::optional<CrashReport> report = CrashReport::parse(file.readAll());
        if (!report) {
            qWarning().noquote() << QStringLiteral("Deleted the crash report %1: it is not a complete report").arg(name);
            remove(path);
            continue;
        }
        m_current = path;
        m_currentEventId = report->eventId();
        QNetworkRequest request(m_dsn.envelopeUrl());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
        request.setRawHeader(QByteArrayLiteral("X-Sentry-Auth"), m_dsn.authHeader());
        qDebug().noquote() << QStringLiteral("Sending crash report %1").arg(m_currentEventId);
        m_network->post(request, envelope(*report, m_dsn), kTimeoutMs);
        // The loop stops after one post; onReply() resumes it with the rest of the queue.
        return;
    }
    Q_EMIT finished();
}

void CrashReportUploader::onReply(QNetworkReply* reply)
{
    // Deletion waits for the event loop because the reply is still read below.
    reply->deleteLater();
    // Without an HTTP answer the attribute is missing and toInt() gives 0, which decide() maps to
    // Retry. Statuses 408, 429 and 503 also mean Retry, while 413 means Refused.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (CrashUploadPolicy::decide(status)) {
    case CrashUploadPolicy::Outcome::Delivered:
        qDebug().noquote() << QStringLiteral("Crash report %1 sent").arg(m_currentEventId);
        remove(m_current);
        break;
    case CrashUploadPolicy::Outcome::Refused:
        qCritical().noquote() << QStringLiteral("Crash report %1 refused with HTTP %2; deleted")
                                     .arg(m_currentEventId)
                                     .arg(status);
        remove(m_current);
        break;
    case CrashUploadPolicy::Outcome::Retry:
        // The service cannot take reports now: the rest wait as well.
        qWarning().noquote() << QStringLiteral("Crash report %1 not sent (%2); %3 reports kept for the next start")
                                    .arg(m_currentEventId)
                                    .arg(status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString())
                                    .arg(m_queue.size() + 1);
        // Only the list is emptied; the files stay in the folder, m_current among them, which is
        // the 1 added to the count above. The sendNext() below then emits finished() at once.
        m_queue.clear();
        break;
    }
    m_current.clear();
    sendNext();
}

void CrashReportUploader::remove(const QString& path)
{
    if (!QFile::remove(path))
        qWarning().noquote() << QStringLiteral("Cannot delete the crash report %1").arg(QFileInfo(path).fileName());
}

} // namespace nuvel

#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

namespace qvrtc {

// Builds one line of text from one statistics report of a track: codecs,
// network path, bandwidth estimate and the stream counters, with the bitrate
// since the previous report of the same SSRC. Reports of one collector
// arrive one at a time, on one thread.
class StatsCollectorCallback : public QObject
{
    Q_OBJECT
public:
    StatsCollectorCallback(int kind, const QString& descriptor, QObject* parent = nullptr);

    void OnStatsDelivered(const QJsonArray& report);

    const QString& text() const { return stats; }

    // SSRCs whose previous counters are kept, per direction.
    static constexpr int kMaxTrackedSsrcs = 32;

Q_SIGNALS:
    void localReportCompleted(QString descriptor, QString stats);
    void remoteReportCompleted(QString descriptor, QString stats);

private:
    QString bitrateSince(QHash<qint64, qint64>& previous, const QJsonObject& entry, const QString& counter);
    void appendInbound(const QJsonObject& entry);
    void appendOutbound(const QJsonObject& entry);

    int kind;
    QString descriptor;
    QString stats;
    QHash<qint64, qint64> previousBytesReceived; // by SSRC
    QHash<qint64, qint64> previousBytesSent;     // by SSRC
    bool ssrcLimitLogged = false;
};

} // namespace qvrtc

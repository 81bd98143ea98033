#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace nuvel {

// One crash report as the signal handler left it in the report folder, and the
// event that describes it to the crash-report service.
class CrashReport
{
public:
    struct Frame
    {
        QString module;
        QString function; // empty when the symbol is not exported
        QString address;  // "0x..."
    };

    // Larger files are not reports the handler writes.
    static constexpr qint64 kMaxBytes = 256 * 1024;

    // A complete report or nothing: a cut or altered one does not parse.
    static std::optional<CrashReport> parse(const QByteArray& text);
    // "SIGSEGV" and the like; "SIG<number>" for a signal the handler does not catch.
    static QString signalName(int signal);

    QString eventId() const { return m_eventId; }
    QString logFilePath() const { return m_logFilePath; }
    // The "event" item: level fatal, the crash time, release, environment,
    // user, "segment" tag and one exception with the frames, outermost first.
    QJsonObject event() const;

private:
    QString m_eventId;
    int m_signal = 0;
    QDateTime m_time;
    QString m_release;
    QString m_environment;
    QString m_userId;
    QString m_segment;
    QString m_logFilePath;
    QList<Frame> m_frames; // innermost first, as recorded
};

} // namespace nuvel

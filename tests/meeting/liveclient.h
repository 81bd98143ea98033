#pragma once
// A local client over the real secure WebSocket, driven message by message
// (tests/peers/ws_live_client.py): what it receives is read as it arrives.

#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <functional>

class LiveClient
{
public:
    explicit LiveClient(const QString& caFile)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/ws_live_client.py"),
                         QStringLiteral("wss://127.0.0.1:8443"), caFile});
    }
    ~LiveClient()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    LiveClient(const LiveClient&) = delete;
    LiveClient& operator=(const LiveClient&) = delete;

    void send(const QJsonObject& message)
    {
        m_process.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    }

    // The text frames received so far, in order.
    QList<QJsonObject> frames()
    {
        m_buffer += m_process.readAllStandardOutput();
        int end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QJsonObject line = QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
            if (line.value(QLatin1String("kind")).toString() == QLatin1String("text"))
                m_frames.append(QJsonDocument::fromJson(line.value(QLatin1String("data")).toString().toUtf8()).object());
        }
        return m_frames;
    }

    // The frames of one subject received so far.
    QList<QJsonObject> withSubject(const QString& subject)
    {
        QList<QJsonObject> result;
        for (const QJsonObject& frame : frames())
            if (frame.value(QLatin1String("subject")).toString() == subject)
                result.append(frame);
        return result;
    }

    // Waits until n frames of that subject arrived.
    bool waitForSubject(const QString& subject, int n, int timeoutMs = 30000)
    {
        return waitFor([&] { return withSubject(subject).size() >= n; }, timeoutMs);
    }

    // Waits until some frame matches.
    bool waitForFrame(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = 30000)
    {
        return waitFor(
            [&] {
                for (const QJsonObject& frame : frames())
                    if (match(frame))
                        return true;
                return false;
            },
            timeoutMs);
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_frames;
};

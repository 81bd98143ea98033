#pragma once
// A slixmpp peer script of tests/peers/ run inside the prosody rig; its events
// are JSON lines on standard output, its commands JSON lines on standard input.

#include "testsupport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace xmpp_peer {

// A value the prosody rig exports.
inline QString env(const char* name)
{
    return qEnvironmentVariable(name);
}

// A full JID on the rig's domain.
inline QString jid(const QString& account, const QString& resource)
{
    return QStringLiteral("%1@%2/%3").arg(account, env("PROSODY_DOMAIN"), resource);
}

// The "ts" of a family element: now, in milliseconds.
inline QString now()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

} // namespace xmpp_peer

class XmppPeer
{
public:
    // Behaviour deadlines, with room for a sanitizer build on busy cores: a
    // peer's or the receiver's login, and an answer.
    static constexpr int kStartMs = 60000;
    static constexpr int kAnswerMs = 30000;

    XmppPeer(const QString& script, const QStringList& arguments)
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      QStringList {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/") + script} + arguments);
    }
    ~XmppPeer()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    void send(const QJsonObject& command)
    {
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }
    QList<QJsonObject> events()
    {
        buffer += process.readAllStandardOutput();
        int end;
        while ((end = buffer.indexOf('\n')) >= 0) {
            parsed.append(QJsonDocument::fromJson(buffer.left(end)).object());
            buffer.remove(0, end + 1);
        }
        return parsed;
    }
    QList<QJsonObject> matching(const std::function<bool(const QJsonObject&)>& match)
    {
        QList<QJsonObject> found;
        for (const QJsonObject& event : events())
            if (match(event))
                found << event;
        return found;
    }
    // The first matching event, or {} at the deadline.
    QJsonObject waitFor(const std::function<bool(const QJsonObject&)>& match, int timeoutMs = kAnswerMs)
    {
        QJsonObject found;
        ::waitFor([&] {
            const QList<QJsonObject> all = matching(match);
            if (all.isEmpty())
                return false;
            found = all.first();
            return true;
        }, timeoutMs);
        return found;
    }
    bool waitForReady(int timeoutMs)
    {
        return !waitFor([](const QJsonObject& e) { return e.value("event") == "ready"; }, timeoutMs).isEmpty();
    }
    QString errors() { return QString::fromUtf8(process.readAllStandardError()); }

private:
    QProcess process;
    QByteArray buffer;
    QList<QJsonObject> parsed;
};

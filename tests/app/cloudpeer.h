#pragma once

// The meetings service and the watcher (which sees the receiver's presence),
// from tests/peers/xmpp_peer.py; each printed event is one JSON object.
#include "programscreen.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

class CloudPeer
{
public:
    // `prefix` runs before the peer (a command that ends by exec'ing its
    // arguments); `options` go to the peer.
    explicit CloudPeer(const QStringList& prefix = {}, const QStringList& options = {})
    {
        const QStringList peer = QStringList{QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/xmpp_peer.py"),
                               QStringLiteral("--ns-meetings"),
                               QStringLiteral("https://signaling.lumaro.test/ns/meetings"),
                               QStringLiteral("--ns-commands"),
                               QStringLiteral("https://commands.lumaro.test/ns/commands")}
            + options;
        if (prefix.isEmpty())
            m_process.start(QStringLiteral("/usr/bin/python3"), peer);
        else
            m_process.start(prefix.first(), prefix.mid(1) + QStringList{QStringLiteral("/usr/bin/python3")} + peer);
    }
    ~CloudPeer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // How many events with these values were printed so far; a value matches
    // an event's value that starts with it.
    int count(const QJsonObject& wanted)
    {
        m_output += m_process.readAllStandardOutput();
        int found = 0;
        for (const QByteArray& line : m_output.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            bool all = !event.isEmpty();
            for (auto it = wanted.begin(); all && it != wanted.end(); ++it)
                all = event.value(it.key()).toString().startsWith(it.value().toString());
            found += all ? 1 : 0;
        }
        return found;
    }
    // Whether `times` events with these values were printed, within the time.
    bool saw(const QJsonObject& wanted, int timeoutMs, int times = 1)
    {
        return waitFor([&] { return count(wanted) >= times; }, timeoutMs);
    }
    QString printed() { return QString::fromUtf8(m_output + m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_output;
};

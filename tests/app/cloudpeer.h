#pragma once

// The slixmpp peer scripts of tests/peers/ (JSON events out, one per line;
// JSON commands in), and the meetings service with the watcher, which sees the
// receiver's presence (tests/peers/xmpp_peer.py).
#include "programscreen.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

class XmppScript
{
public:
    // `prefix` runs before the script (a command that ends by exec'ing its arguments).
    XmppScript(const QString& script, const QStringList& arguments, const QStringList& prefix = {})
    {
        const QStringList command = QStringList{QStringLiteral("/usr/bin/python3"),
                                                QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/") + script}
            + arguments;
        const QStringList all = prefix + command;
        m_process.start(all.first(), all.mid(1));
    }
    ~XmppScript()
    {
        // A wrapping rig takes its daemons down on TERM; a kill would leave them running.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The events printed so far with these values; a value matches an
    // event's value that starts with it.
    QList<QJsonObject> events(const QJsonObject& wanted)
    {
        m_output += m_process.readAllStandardOutput();
        QList<QJsonObject> found;
        for (const QByteArray& line : m_output.split('\n')) {
            const QJsonObject event = QJsonDocument::fromJson(line).object();
            bool all = !event.isEmpty();
            for (auto it = wanted.begin(); all && it != wanted.end(); ++it)
                all = event.value(it.key()).toString().startsWith(it.value().toString());
            if (all)
                found << event;
        }
        return found;
    }
    int count(const QJsonObject& wanted) { return events(wanted).size(); }
    // The first event with these values, within the time; {} when none.
    QJsonObject event(const QJsonObject& wanted, int timeoutMs)
    {
        QList<QJsonObject> found;
        waitFor([&] { return !(found = events(wanted)).isEmpty(); }, timeoutMs);
        return found.value(0);
    }
    // Whether `times` events with these values were printed, within the time.
    bool saw(const QJsonObject& wanted, int timeoutMs, int times = 1)
    {
        return waitFor([&] { return count(wanted) >= times; }, timeoutMs);
    }
    void send(const QJsonObject& command) { m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n'); }
    QString printed() { return QString::fromUtf8(m_output + m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_output;
};

class CloudPeer : public XmppScript
{
public:
    // `options` go to the peer after the namespaces the program is configured with.
    explicit CloudPeer(const QStringList& prefix = {}, const QStringList& options = {})
        : XmppScript(QStringLiteral("xmpp_peer.py"),
                     QStringList{QStringLiteral("--ns-meetings"), QStringLiteral("https://signaling.lumaro.test/ns/meetings"),
                                 QStringLiteral("--ns-commands"), QStringLiteral("https://commands.lumaro.test/ns/commands")}
                         + options,
                     prefix)
    {
    }
};

#pragma once
// The envelope receiver peer (tests/peers/envelope_receiver.js) for one test:
// a crash-report service on a free port of 127.0.0.1 that parses what it gets
// with the format owner's parser and answers as told.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class EnvelopeReceiver
{
public:
    explicit EnvelopeReceiver(const QString& publicKey)
    {
        const QString portFile = m_folder.filePath(QStringLiteral("port"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("node"),
                        {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/envelope_receiver.js"), portFile, publicKey});
        EXPECT_TRUE(m_process.waitForStarted(10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(portFile); }, 30000)) << "receiver did not start";
        QFile file(portFile);
        file.open(QIODevice::ReadOnly);
        m_port = quint16(file.readAll().toUInt());
    }
    ~EnvelopeReceiver()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            m_process.waitForFinished(10000);
        }
    }

    quint16 port() const { return m_port; }

    // The status of every later answer ("200", "500", ...) or "none" (no answer).
    void answer(const QByteArray& mode)
    {
        m_process.write(mode + '\n');
        const QByteArray echo = "MODE " + mode;
        EXPECT_TRUE(QTest::qWaitFor([&] { read(); return m_modes.contains(echo); }, 10000));
    }

    // Every envelope received so far, in order.
    QList<QJsonObject> envelopes()
    {
        read();
        return m_envelopes;
    }

    bool waitForEnvelopes(int count, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return envelopes().size() >= count; }, timeoutMs);
    }

private:
    void read()
    {
        // Lines already in the pipe, without waiting for the event loop.
        while (m_process.waitForReadyRead(0)) {
        }
        m_pending += m_process.readAllStandardOutput();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (line.startsWith("ENVELOPE "))
                m_envelopes.append(QJsonDocument::fromJson(line.mid(9)).object());
            else if (line.startsWith("MODE "))
                m_modes.append(line);
        }
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_pending;
    QList<QJsonObject> m_envelopes;
    QList<QByteArray> m_modes;
};

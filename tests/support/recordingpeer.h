#pragma once
// A recording HTTP test service (tests/peers/*_server.py over
// tests/peers/recording_http.py) in a folder of its own: the port it listens
// on, the requests it recorded, and the answer it is to give.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class RecordingPeer
{
public:
    // Starts the script with the folder and the extra arguments; check started().
    RecordingPeer(const QString& script, const QString& folder, const QStringList& arguments = {})
        : m_folder(folder)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), QStringList {script, folder} + arguments);
    }
    ~RecordingPeer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Waits until it listens.
    bool started()
    {
        const QString portFile = m_folder + QStringLiteral("/port");
        if (!QTest::qWaitFor([&] { return QFile::exists(portFile); }, 60000))
            return false;
        QFile file(portFile);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        m_url = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(file.readAll().trimmed());
        return true;
    }
    QString url() const { return m_url; }

    void answer(const QJsonObject& answer) const
    {
        QFile file(m_folder + QStringLiteral("/answer.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(answer).toJson(QJsonDocument::Compact));
    }
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> result;
        QFile file(m_folder + QStringLiteral("/requests"));
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.isEmpty())
                    result.append(QJsonDocument::fromJson(line).object());
        return result;
    }
    void clearRequests() const { QFile::remove(m_folder + QStringLiteral("/requests")); }

private:
    const QString m_folder;
    QString m_url;
    QProcess m_process;
};

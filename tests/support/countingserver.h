#pragma once
// The counting server of tests/peers on a free loopback port: every request
// it gets is a line in its folder. Answers 404, or 302 to a given location.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

class CountingServer
{
public:
    explicit CountingServer(const QString& location = QString())
    {
        QStringList arguments {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/counting_http_server.py"), dir.path()};
        if (!location.isEmpty())
            arguments.append(location);
        process.start(QStringLiteral("/usr/bin/python3"), arguments);
        QFile port(dir.filePath(QStringLiteral("port")));
        for (int i = 0; i < 400 && !port.exists(); ++i)
            QTest::qWait(50);
        EXPECT_TRUE(port.open(QIODevice::ReadOnly)) << "server did not start";
        this->port = port.readAll().trimmed().toInt();
    }
    ~CountingServer()
    {
        process.terminate();
        process.waitForFinished(10000);
    }
    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(path); }
    QByteArray requests() const
    {
        QFile file(dir.filePath(QStringLiteral("requests")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QProcess process;
    int port = 0;
};

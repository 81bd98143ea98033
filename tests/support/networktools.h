#pragma once
// Helpers for tests that change the network of the netns rig's namespace and
// need a reachability check server.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace network_tools {

// Runs iproute2's ip with the blank-separated arguments; a failure shows its error.
inline void ip(const QString& arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments.split(QLatin1Char(' ')));
    ASSERT_TRUE(process.waitForFinished(10000));
    ASSERT_EQ(process.exitCode(), 0) << "ip " << arguments.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
}

// python3's http.server on 127.0.0.1 (or another address of the namespace)
// serving a folder with the check file. A proxy is tried only on an address
// that is not loopback: Qt never proxies loopback targets.
class CheckServer
{
public:
    explicit CheckServer(const QString& address = QStringLiteral("127.0.0.1"))
        : address(address)
    {
        QTcpServer probe;
        probe.listen(QHostAddress(address), 0);
        port = probe.serverPort();
        QFile file(folder.filePath(QStringLiteral("check.txt")));
        file.open(QIODevice::WriteOnly);
        file.write("ok\n");
    }
    ~CheckServer() { stop(); }

    QString url() const { return url(QStringLiteral("check.txt")); }
    // A file of its own folder; put one there with path().
    QString url(const QString& name) const { return QStringLiteral("http://%1:%2/%3").arg(address).arg(port).arg(name); }
    QString path(const QString& name) const { return folder.filePath(name); }

    // Returns once the server accepts connections.
    void start()
    {
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(port),
                       QStringLiteral("--bind"), address, QStringLiteral("--directory"),
                       folder.path()});
        ASSERT_TRUE(process.waitForStarted());
        QDeadlineTimer deadline(15000);
        for (;;) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(address), port);
            if (socket.waitForConnected(200))
                return;
            ASSERT_FALSE(deadline.hasExpired()) << "check server did not start";
            QTest::qWait(100);
        }
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished();
    }

private:
    const QString address;
    QTemporaryDir folder;
    quint16 port = 0;
    QProcess process;
};

} // namespace network_tools

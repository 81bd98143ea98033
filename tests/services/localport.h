#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

// A port on 127.0.0.1 that was free a moment ago.
inline quint16 freeLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Waits until something accepts connections on 127.0.0.1:port.
inline bool waitForLocalPort(quint16 port, int timeoutMs)
{
    return QTest::qWaitFor([port] {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        return probe.waitForConnected(200);
    }, timeoutMs);
}

#pragma once

#include "localport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// microsocks on 127.0.0.1 with user "bob" and password "pa55". It runs in its
// own mount namespace over a hosts file that maps "origin.test" to 127.0.0.1:
// Qt never proxies loopback targets, and the machine's hosts file stays as it is.
class SocksProxy
{
public:
    static constexpr const char* kOriginName = "origin.test";

    SocksProxy()
        // Paths go into a config or shell line: no space from the application name.
        : m_dir(QDir::tempPath() + QStringLiteral("/socks-XXXXXX"))
    {
        m_port = freeLocalPort();
        QFile hosts(m_dir.filePath("hosts"));
        hosts.open(QIODevice::WriteOnly);
        hosts.write(QByteArray("127.0.0.1 localhost\n127.0.0.1 ") + kOriginName + "\n");
        hosts.close();
        m_process.start("unshare", {"-m", "--", "sh", "-c",
                                    QStringLiteral("mount --bind %1 /etc/hosts && exec microsocks -i 127.0.0.1 -p %2 "
                                                   "-u bob -P pa55")
                                        .arg(hosts.fileName())
                                        .arg(m_port)});
        m_process.waitForStarted();
        waitForLocalPort(m_port, 10000);
    }

    ~SocksProxy()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

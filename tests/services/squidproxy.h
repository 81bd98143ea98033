/*
 * Starts a private squid process for a test and stops it again in the destructor. The constructor
 * writes the password, hosts and configuration files into a temporary directory, launches squid on
 * a free port and waits until that port answers. Tests point their client at port(), request
 * originUrl() and read accessLog() to see what went through the proxy and under which user.
 */
#pragma once

#include "localport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// squid on 127.0.0.1 with Basic authentication (user "bob", password
// "pa55"; none with Open) and its own hosts file mapping "origin.test" to 127.0.0.1: Qt never
// proxies loopback targets, so proxied requests name the origin that way.
class SquidProxy
{
public:
    static constexpr const char* kOriginName = "origin.test";

    enum Access { Authenticated, Open };

    explicit SquidProxy(Access access = Authenticated)
        // Paths go into a config or shell line: no space from the application name.
        : m_dir(QDir::tempPath() + QStringLiteral("/squid-XXXXXX"))
    {
        m_dir.setAutoRemove(true);
        // Squid runs as the user "proxy", and QTemporaryDir creates directories for the owner
        // alone; without these rights squid could not reach its own files.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                | QFileDevice::ReadOther | QFileDevice::ExeOther
                                                | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        m_port = freeLocalPort();
        const QString d = m_dir.path();
        run("sh", {"-c", QStringLiteral("printf 'bob:%s\\n' \"$(openssl passwd -apr1 pa55)\" > %1/squid.passwd").arg(d)});
        write(d + "/hosts", QStringLiteral("127.0.0.1 %1\n").arg(kOriginName));
        // %1 is the directory, %2 the port and %3 the allow rule. Squid takes the first
        // http_access line that matches, so the allow rule must stand before "deny all". Only the
        // Authenticated rule names the authed list, which is what makes squid ask for credentials.
        write(d + "/squid.conf", QStringLiteral("http_port 127.0.0.1:%2\n"
                                                "pid_filename %1/squid.pid\n"
                                                "access_log stdio:%1/access.log\n"
                                                "cache_log %1/cache.log\n"
                                                "cache_store_log none\n"
                                                "coredump_dir %1\n"
                                                "cache deny all\n"
                                                "hosts_file %1/hosts\n"
                                                "cache_effective_user proxy\n"
                                                "auth_param basic program /usr/lib/squid/basic_ncsa_auth %1/squid.passwd\n"
                                                "acl authed proxy_auth REQUIRED\n"
                                                "%3"
                                                "http_access deny all\n"
                                                "shutdown_lifetime 1 seconds\n")
                                     .arg(d)
                                     .arg(m_port)
                                     .arg(access == Open ? QStringLiteral("http_access allow localhost\n")
                                                         : QStringLiteral("http_access allow localhost authed\n")));
        // The logs are created here and handed to the user "proxy", which has to write to them.
        write(d + "/access.log", {});
        write(d + "/cache.log", {});
        run("chown", {"proxy", d + "/access.log", d + "/cache.log"});
        QFile::setPermissions(d + "/squid.passwd", QFileDevice::ReadOwner | QFileDevice::ReadOther);
        // -N keeps squid in the foreground, so m_squid is the server itself and can be waited for
        // or killed.
        m_squid.start("squid", {"-N", "-f", d + "/squid.conf"});
        m_squid.waitForStarted();
        waitForLocalPort(m_port, 15000);
    }

    ~SquidProxy()
    {
        // Squid finds the running process through the pid file named in the same configuration, so
        // the directory must still exist here.
        run("squid", {"-k", "shutdown", "-f", m_dir.path() + "/squid.conf"});
        if (!m_squid.waitForFinished(10000)) {
            m_squid.kill();
            m_squid.waitForFinished(3000);
        }
    }

    quint16 port() const { return m_port; }

    // An origin on 127.0.0.1 as the proxy reaches it.
    static QString originUrl(quint16 originPort, const QString& path)
    {
        // The path goes in last, so a percent sequence inside it is not taken for a placeholder.
        return QStringLiteral("http://%1:%2%3").arg(kOriginName).arg(originPort).arg(path);
    }

    QByteArray accessLog() const
    {
        QFile log(m_dir.path() + "/access.log");
        log.open(QIODevice::ReadOnly);
        return log.readAll();
    }

private:
    static void write(const QString& path, const QString& text)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text.toUtf8());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }

    static void run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
    }

    // Declared before m_squid and so destroyed after it: the files outlast the process.
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    QProcess m_squid;
};

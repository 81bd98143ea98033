#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QTest>

#include <memory>

// tests/peers/update_server.py over one folder: the update service with its
// own test CA, which add trusts for the whole test process. A second server
// (another certificate name) shares folder and CA. Stopped by its process.
class UpdateServer
{
public:
    UpdateServer(const QString& folder, const QString& key, const QString& name = QString())
        : UpdateServer(folder, key, name, {}, {}, QStringLiteral("127.0.0.1"))
    {
    }

    // On the far side of a rig: started through `launcher` (a command that runs
    // its arguments there), listening on `address`; `options` go to the server.
    UpdateServer(const QString& folder, const QString& key, const QString& launcher, const QString& address,
                 const QStringList& options)
        : UpdateServer(folder, key, QString(), launcher, options, address)
    {
    }

    ~UpdateServer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }

    // Adds the test CA to the process's default TLS configuration.
    void trustCa() const
    {
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(QSslCertificate::fromPath(caFile()));
        QSslConfiguration::setDefaultConfiguration(configuration);
    }

    // The test CA's certificate, for a trust store outside the test process.
    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }

    QString base() const { return QStringLiteral("https://%1:%2").arg(m_address).arg(m_port); }
    QString url(const QString& path) const { return base() + path; }
    int port() const { return m_port; }

    // The answer of every following update-information request; none: 204.
    void setInfo(int status, const QByteArray& body) const
    {
        QFile file(m_folder + QStringLiteral("/info.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("status"), status},
                                             {QStringLiteral("body"), QString::fromUtf8(body)}})
                       .toJson(QJsonDocument::Compact));
    }
    void clearInfo() const { QFile::remove(m_folder + QStringLiteral("/info.json")); }

    // The requests seen so far (path, token_text, flavour, channel).
    QList<QJsonObject> requests() const
    {
        QList<QJsonObject> result;
        QFile file(m_folder + QStringLiteral("/requests"));
        if (!file.open(QIODevice::ReadOnly))
            return result;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                result.append(QJsonDocument::fromJson(line).object());
        }
        return result;
    }
    void clearRequests() const { QFile::remove(m_folder + QStringLiteral("/requests")); }

private:
    UpdateServer(const QString& folder, const QString& key, const QString& name, const QString& launcher,
                 const QStringList& options, const QString& address)
        : m_folder(folder)
        , m_address(address)
    {
        QStringList arguments{QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/update_server.py"), folder,
                              QStringLiteral("--key"), key, QStringLiteral("--bind"), address};
        if (!name.isEmpty())
            arguments << QStringLiteral("--name") << name;
        arguments << options;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (launcher.isEmpty())
            m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
        else
            m_process.start(launcher, QStringList{QStringLiteral("/usr/bin/python3")} + arguments);
        const QString portFile = folder + (name.isEmpty() ? QStringLiteral("/port") : QStringLiteral("/port-") + name);
        const bool up = QTest::qWaitFor([&] { return QFile::exists(portFile); }, 60000);
        EXPECT_TRUE(up) << "update server did not start";
        QFile file(portFile);
        if (file.open(QIODevice::ReadOnly))
            m_port = file.readAll().trimmed().toInt();
    }

    QString m_folder;
    QString m_address;
    QProcess m_process;
    int m_port = 0;
};

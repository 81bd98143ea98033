#pragma once

// Runs the real program as a child process: its own data folder per test, a
// server certificate for the suite, an enciphered configuration file, and its logs.
#include "networktools.h"
#include "programlogs.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <iostream>
#include <memory>

// How long the program may take to end, with its leak check, under ASan on two busy cores.
constexpr int kProgramStopMs = 120000;

class ProgramTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_root = new QTemporaryDir();
        const QString certs = s_root->filePath(QStringLiteral("certs"));
        QDir().mkpath(certs);
        const int rc = QProcess::execute(QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=localhost"), QStringLiteral("-addext"), subjectAltName(),
             QStringLiteral("-keyout"), certs + QStringLiteral("/marquelbox_key-nopass.pem"),
             QStringLiteral("-out"), certs + QStringLiteral("/ssl_cert.pem")});
        ASSERT_EQ(rc, 0);
    }
    // Clients on the avahi rig's peer side check the certificate against the rig side's address.
    static QString subjectAltName()
    {
        const QString rigAddress = qEnvironmentVariable("LUMARO_RIG_ADDR");
        return QStringLiteral("subjectAltName=DNS:localhost") + (rigAddress.isEmpty() ? QString() : QStringLiteral(",IP:") + rigAddress);
    }
    static QString certificatePath() { return s_root->filePath(QStringLiteral("certs/ssl_cert.pem")); }

    // The program's configuration file, enciphered with the key the program is started with.
    void writeConfiguration(const QList<QPair<QString, QString>>& values) const
    {
        QByteArray xml = "<?xml version=\"1.0\"?>\n<config>";
        for (const auto& value : values) {
            const QStringList path = value.first.split(QLatin1Char('/'));
            xml += "<" + path[0].toUtf8() + "><" + path[1].toUtf8() + ">" + value.second.toHtmlEscaped().toUtf8()
                + "</" + path[1].toUtf8() + "></" + path[0].toUtf8() + ">";
        }
        xml += "</config>\n";
        const QString keyText = QString::fromLatin1(testing_tools::runTool(QStringLiteral("openssl"),
            {QStringLiteral("rsa"), QStringLiteral("-traditional"), QStringLiteral("-in"),
             s_root->filePath(QStringLiteral("certs/marquelbox_key-nopass.pem"))}));
        QDir().mkpath(m_dataFolder);
        QFile file(m_dataFolder + QStringLiteral("/ReceiverSettings.qv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testing_tools::configurationFileWithOpenssl(xml, keyText));
    }

    // Online inside the avahi rig: a default route to the peer side and the
    // check URL answered; the cloud is a closed loopback port, so the meeting is local.
    void writeLocalMeetingConfiguration(const QString& checkUrl, const QList<QPair<QString, QString>>& more = {}) const
    {
        network_tools::ip(QStringLiteral("route replace default via ") + qEnvironmentVariable("LUMARO_PEER_ADDR"));
        writeConfiguration(QList<QPair<QString, QString>> {
                               {QStringLiteral("netcheck/url"), checkUrl},
                               {QStringLiteral("network/routeprobe"), QStringLiteral("192.0.2.53")},
                               {QStringLiteral("rest/stunturnhost"), QStringLiteral("http://127.0.0.1:9")},
                               {QStringLiteral("rest/updatehost"), QStringLiteral("http://127.0.0.1:9")},
                               {QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("xmpp/port"), QStringLiteral("9")}}
                           + more);
    }

    static void TearDownTestSuite()
    {
        delete s_root;
        s_root = nullptr;
    }

    // Each test gets its own data folder, so runs do not see each other's locks or logs.
    void SetUp() override
    {
        m_data = std::make_unique<QTemporaryDir>();
        m_dataFolder = m_data->path() + QStringLiteral("/QuorvelTechnologiesLtd/LumaroCast");
    }
    // With LUMARO_KEEP_FAILED set, a failed test's folder stays: its logs and the screen's pictures.
    void TearDown() override
    {
        if (HasFailure() && qEnvironmentVariableIsSet("LUMARO_KEEP_FAILED")) {
            m_data->setAutoRemove(false);
            std::cerr << "kept " << m_data->path().toStdString() << std::endl;
        }
    }

    // The user settings file, named after the configured application name.
    void writeUserSettings(const QByteArray& general)
    {
        const QString store = m_data->filePath(QStringLiteral("settings/QuorvelTechnologiesLtd"));
        ASSERT_TRUE(QDir().mkpath(store));
        QFile settings(store + QStringLiteral("/Marquel.ini"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[General]\n" + general);
    }

    // `wrapper` runs before the program (a command that ends by exec'ing its arguments).
    std::unique_ptr<QProcess> start(const char* program, const QStringList& extra = {},
                                    const QString& dataDirs = {}, const QStringList& wrapper = {})
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_DIRS"), dataDirs.isEmpty() ? m_data->path() : dataDirs);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data->path() + QStringLiteral("/home"));
        env.insert(QStringLiteral("LUMARO_SETTINGS_DIR"), m_data->path() + QStringLiteral("/settings"));
        env.insert(QStringLiteral("LUMARO_NO_DIALOG"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        for (auto it = m_extraEnv.constBegin(); it != m_extraEnv.constEnd(); ++it)
            env.insert(it.key(), it.value());
        process->setProcessEnvironment(env);
        QStringList arguments = extra;
        if (!arguments.contains(QStringLiteral("--cert-dir")))
            arguments << QStringLiteral("--cert-dir") << s_root->filePath(QStringLiteral("certs"));
        if (wrapper.isEmpty())
            process->start(QString::fromLocal8Bit(program), arguments);
        else
            process->start(wrapper.first(), wrapper.mid(1) + QStringList{QString::fromLocal8Bit(program)} + arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        return process;
    }

    QString allLogs() const { return programLogs(m_dataFolder); }

    bool waitForLog(const QString& text, int count = 1, int timeoutMs = 60000) const
    {
        return waitForProgramLog(m_dataFolder, text, count, timeoutMs);
    }

    inline static QTemporaryDir* s_root = nullptr;
    // Set for the program on top of the test's own environment.
    QMap<QString, QString> m_extraEnv;
    std::unique_ptr<QTemporaryDir> m_data;
    QString m_dataFolder;
};

#pragma once

#include "app/core/appdatalinux.h"
#include "app/core/appenvironment.h"
#include "app/core/logger.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace testing_tools {

// A whole file, or a resource; a file that cannot be opened fails the test.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// Runs a real tool to completion; a failure shows its standard error.
inline QByteArray runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isNull())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(60000);
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// The environment record over a data folder below `base`, with the compiled-in
// names; the log goes to Qt's default output so tests can capture messages.
inline nuvel::AppEnvironment* setUpEnvironment(const QString& base)
{
    qputenv("XDG_DATA_DIRS", base.toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("Lumaro Cast"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvel Technologies Ltd"));
    nuvel::AppEnvironment* environment = nuvel::AppEnvironment::instance();
    environment->setupLogging();
    nuvel::Logger::uninstall();
    return environment;
}

// A self-signed server certificate and its key (PKCS#8, as openssl writes it)
// in the folder; returns the key path and sets the certificate path.
inline QString makeServerCertificate(const QString& folder, QString* certificatePath)
{
    const QString key = folder + QStringLiteral("/key.pem");
    *certificatePath = folder + QStringLiteral("/cert.pem");
    runTool(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
        QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
        QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), key,
        QStringLiteral("-out"), *certificatePath});
    return key;
}

// The environment record over `base` with a fresh server key, and the program's
// configuration file holding `values`. Call before the configuration's first use.
inline nuvel::AppEnvironment* setUpConfiguration(const QString& base, const QList<QPair<QString, QString>>& values)
{
    nuvel::AppEnvironment* environment = setUpEnvironment(base);
    QString certificate;
    const QString key = makeServerCertificate(base, &certificate);
    environment->setupServerSsl(certificate, key);
    environment->setSettingsFileName(QStringLiteral("ReceiverSettings.qv"));
    nuvel::AppDataLinux data(environment->settingsFilePath(), environment->serverKeyPem());
    for (const auto& value : values)
        EXPECT_TRUE(data.setValue(value.first, value.second)) << value.first.toStdString();
    return environment;
}

// A fresh RSA key in the PKCS#1 text openssl's -traditional export writes,
// which is the form the server key takes as the configuration cipher key.
inline QString makeKeyText()
{
    const QByteArray pkcs8 = runTool(QStringLiteral("openssl"),
                                     {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                      QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")});
    return QString::fromLatin1(runTool(QStringLiteral("openssl"), {QStringLiteral("rsa"), QStringLiteral("-traditional")},
                                       pkcs8));
}

// The configuration cipher's key as openssl takes it: hex of SHA-256 of the key text.
inline QString keyDigestHex(const QString& keyText)
{
    return QString::fromLatin1(runTool(QStringLiteral("openssl"),
        {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-r")}, keyText.toUtf8()).left(64));
}

inline QByteArray opensslCbc(bool encrypt, const QByteArray& input, const QString& keyText, const QByteArray& iv)
{
    QStringList arguments{QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"), QStringLiteral("-K"),
                          keyDigestHex(keyText), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex())};
    if (!encrypt)
        arguments.append(QStringLiteral("-d"));
    return runTool(QStringLiteral("openssl"), arguments, input);
}

// A configuration file made by hand: Base64(iv), a blank, Base64(openssl enc output).
inline QByteArray configurationFileWithOpenssl(const QByteArray& xml, const QString& keyText)
{
    QByteArray iv(16, '\0');
    for (char& byte : iv)
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return iv.toBase64() + ' ' + opensslCbc(true, xml, keyText, iv).toBase64();
}

inline QByteArray xmlOfConfigurationFile(const QByteArray& file, const QString& keyText)
{
    const QList<QByteArray> parts = file.split(' ');
    EXPECT_EQ(parts.size(), 2);
    return opensslCbc(false, QByteArray::fromBase64(parts.value(1)), keyText, QByteArray::fromBase64(parts.value(0)));
}

} // namespace testing_tools

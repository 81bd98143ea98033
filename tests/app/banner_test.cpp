// The start banner is the first use of the configuration, which exists once per
// process: this program holds one test.
#include "app/core/appenvironment.h"
#include "app/core/logger.h"
#include "logcapture.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

using testing_tools::runTool;

namespace {

TEST(StartBannerTest, ShowsTheConfigurationOfAFileMadeByOpenssl)
{
    QTemporaryDir data;
    nuvel::AppEnvironment* environment = testing_tools::setUpEnvironment(data.path());

    QString cert;
    const QString key = testing_tools::makeServerCertificate(data.path(), &cert);
    // Read access for group and others is what triggers the error expected below; the key must
    // still load, since the configuration is decrypted with it.
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                   | QFileDevice::ReadOther);
    // The cipher key is the PKCS#1 text of the server key, taken here from openssl itself.
    const QString keyText = QString::fromLatin1(runTool(QStringLiteral("openssl"),
        {QStringLiteral("rsa"), QStringLiteral("-traditional"), QStringLiteral("-in"), key}));

    // Capture starts before the key is loaded, because the permission error is logged during that
    // call.
    LogCapture messages;
    environment->setupServerSsl(cert, key);
    EXPECT_TRUE(messages.contains(QStringLiteral("ERROR|[App environment] The server private key file can be read by other users")));

    environment->setSettingsFileName(QStringLiteral("ReceiverSettings.qv"));
    QFile file(environment->dataFolder().filePath(QStringLiteral("ReceiverSettings.qv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(testing_tools::configurationFileWithOpenssl(
        "<?xml version=\"1.0\"?>\n<config><app><name>Marquel Stage</name><release>lumaro</release>"
        "<channel>beta</channel></app><xmpp><host>xmpp-stg.marquel.invalid</host>"
        "<password>do-not-log-me</password></xmpp></config>",
        keyText));
    // Closing flushes QFile's buffer, so the whole file is on disk before the banner reads it.
    file.close();

    environment->logStartBanner(QStringLiteral("2.25.0.0"));
    // Values are padded with spaces to 24 characters inside the quotes, so "beta" is followed by
    // 20 of them; a longer value would stay whole. The list is searched for an entire line, so
    // level, label and padding must all match exactly.
    const auto expectLine = [&](const char* label, const QString& value) {
        const QString line = QStringLiteral("DEBUG|") + QLatin1String(label) + QStringLiteral(" \"")
            + value.leftJustified(24, QLatin1Char(' ')) + QLatin1Char('"');
        EXPECT_TRUE(messages.lines().contains(line)) << line.toStdString() << "\n"
                                                     << messages.lines().join(QLatin1Char('\n')).toStdString();
    };
    // No element of the XML holds this value, unlike the next three, which come straight from
    // release, channel and name.
    expectLine("    Environment: ", QStringLiteral("Staging"));
    expectLine("Release flavour: ", QStringLiteral("lumaro"));
    expectLine("Release channel: ", QStringLiteral("beta"));
    expectLine("       App name: ", QStringLiteral("Marquel Stage"));
    // The password is part of the decrypted XML; this covers everything captured since the key
    // load, not just the banner.
    EXPECT_FALSE(messages.contains(QStringLiteral("do-not-log-me")));
}

} // namespace

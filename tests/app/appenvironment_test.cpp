/*
 * Checks one AppEnvironment set up over a temporary data directory: first its folder and log
 * paths, then the server key and TLS settings it takes from certificate files, then the
 * configuration path it reports. The steps share that one environment and build on each other, so
 * their order matters: the failed key load comes before the good one, and the settings name is set
 * before its path is read.
 */
#include "app/core/appenvironment.h"
#include "app/core/logger.h"
#include "testtools.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>

namespace {

TEST(AppEnvironmentTest, FoldersTlsKeyAndConfigurationPath)
{
    QTemporaryDir data;
    nuvel::AppEnvironment* environment = testing_tools::setUpEnvironment(data.path());

    const QString dataFolder = data.path() + QStringLiteral("/QuorvelTechnologiesLtd/LumaroCast");
    EXPECT_EQ(environment->dataFolder().path(), dataFolder);
    EXPECT_EQ(environment->logFolder().path(), dataFolder + QStringLiteral("/log"));
    EXPECT_EQ(environment->mediaFolder().path(), dataFolder + QStringLiteral("/media"));
    EXPECT_TRUE(environment->mediaFolder().exists());
    EXPECT_TRUE(environment->logFilePath().startsWith(dataFolder + QStringLiteral("/log/Lumaro Cast")));
    EXPECT_EQ(environment->hwAccSlots(), 0);

    // openssl writes a PKCS#8 key; the record keeps the PKCS#1 text openssl's
    // -traditional export gives, because that text keys the configuration cipher.
    QString cert;
    const QString key = testing_tools::makeServerCertificate(data.path(), &cert);
    const QByteArray traditional = testing_tools::runTool(QStringLiteral("openssl"),
        {QStringLiteral("rsa"), QStringLiteral("-traditional"), QStringLiteral("-in"), key});

    // This path names no file, so the key must read back empty; the next load shows that an
    // earlier failure does not block it.
    environment->setupServerSsl(cert, data.filePath(QStringLiteral("missing.pem")));
    EXPECT_TRUE(environment->serverKeyPem().isEmpty());
    environment->setupServerSsl(cert, key);
    EXPECT_EQ(environment->serverKeyPem().toLatin1(), traditional);
    const QSslConfiguration ssl = environment->serverSslConfiguration();
    EXPECT_EQ(ssl.localCertificateChain(), QSslCertificate::fromPath(cert));
    EXPECT_EQ(ssl.peerVerifyMode(), QSslSocket::VerifyNone);
    EXPECT_EQ(ssl.protocol(), QSsl::TlsV1_2OrLater);

    // A configuration file next to the executable wins over the data folder's.
    const QString name = QStringLiteral("ReceiverSettings-%1.qv").arg(QCoreApplication::applicationPid());
    environment->setSettingsFileName(name);
    EXPECT_EQ(environment->settingsFilePath(), dataFolder + QLatin1Char('/') + name);
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    QFile besideFile(beside);
    // An empty file is enough, as its mere existence must change the answer, and the path is
    // worked out anew on each call.
    ASSERT_TRUE(besideFile.open(QIODevice::WriteOnly));
    besideFile.close();
    EXPECT_EQ(environment->settingsFilePath(), beside);
    // The executable's folder outlives the temporary directory, so the file is removed by hand.
    QFile::remove(beside);
}

} // namespace

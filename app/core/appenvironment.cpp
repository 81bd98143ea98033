#include "appenvironment.h"

#include "app/core/appconfigurationmanager.h"
#include "logger.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <QSysInfo>

namespace nuvel {
namespace {

// Enters a subfolder, creating it (with its parents) when it is not there yet.
// On failure the QDir still names the subfolder, so the writes that follow fail
// on the path the user expects, not on its parent.
void enterOrCreate(QDir& dir, const QString& name)
{
    if (dir.cd(name))
        return;
    dir.mkpath(name);
    if (!dir.cd(name))
        dir.setPath(dir.filePath(name));
}

QString padded(const QString& value)
{
    return value.leftJustified(24, QLatin1Char(' '));
}

} // namespace

AppEnvironment* AppEnvironment::instance()
{
    static AppEnvironment environment;
    return &environment;
}

void AppEnvironment::setupLogging()
{
    const QString application = QCoreApplication::applicationName().remove(QLatin1Char(' '));
    const QString organisation = QCoreApplication::organizationName().remove(QLatin1Char(' '));

    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    // Index 1 is the machine-wide location (the first XDG_DATA_DIRS entry); a
    // platform with a single location gets that one.
    m_dataFolder = QDir(locations.value(1, locations.value(0)));
    enterOrCreate(m_dataFolder, organisation);
    enterOrCreate(m_dataFolder, application);

    m_logFolder = m_dataFolder;
    enterOrCreate(m_logFolder, QStringLiteral("log"));
    m_mediaFolder = m_dataFolder;
    enterOrCreate(m_mediaFolder, QStringLiteral("media"));

    // Before the logger takes over, so these stay out of the log file.
    qDebug() << "DataFolder:" << m_dataFolder.path();
    qDebug() << "LogFolder:" << m_logFolder.path();

    if (!m_logFolder.exists())
        m_logFolder.mkpath(QStringLiteral("."));
    m_logFilePath = m_logFolder.absolutePath() + QDir::separator() + QCoreApplication::applicationName()
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss'.log'"));

    if (!Logger::install(m_logFilePath))
        qCritical() << "Cannot open the log file" << m_logFilePath;
}

void AppEnvironment::setupServerSsl(const QString& certificateChainPath, const QString& privateKeyPath)
{
    m_serverKeyPath = privateKeyPath;
    m_certificateFolder = QFileInfo(certificateChainPath).absolutePath();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateChainPath, QSsl::Pem);

    QFile keyFile(privateKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        // Without the key neither the local TLS server nor the configuration cipher works.
        qCritical() << "[App environment] Cannot read the server private key" << privateKeyPath
                    << "- the local secure server and the configuration file will not work";
        return;
    }
    if (keyFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        qCritical() << "[App environment] The server private key file can be read by other users:" << privateKeyPath;
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    keyFile.close();
    if (key.isNull()) {
        qCritical() << "[App environment] The server private key is not an RSA key in PEM form" << privateKeyPath;
        return;
    }

    serverSsl.setLocalCertificateChain(chain);
    serverSsl.setPrivateKey(key);
    serverSsl.setPeerVerifyMode(QSslSocket::VerifyNone);
    serverSsl.setProtocol(QSsl::TlsV1_2OrLater);
    // QSslKey exports the traditional PKCS#1 form, whatever form the file had.
    m_serverKeyPem = QString::fromLatin1(key.toPem());
}

void AppEnvironment::setSettingsFileName(const QString& name)
{
    settingsFileName = name;
}

QString AppEnvironment::settingsFilePath() const
{
    const QString candidate = QDir(QCoreApplication::applicationDirPath()).filePath(settingsFileName);
    if (QFile::exists(candidate))
        return candidate;
    return m_dataFolder.filePath(settingsFileName);
}

void AppEnvironment::logStartBanner(const QString& versionText)
{
    // The first use of the configuration: this reads the configuration file.
    const AppConfigurationManager* configuration = AppConfigurationManager::instance();
    const QString environment = configuration->environment();
    const QString releaseFlavour = configuration->releaseFlavour();
    const QString releaseChannel = configuration->releaseChannel();

    qDebug() << "    App start... " << padded(QString());
    qDebug() << "      Init time: "
             << padded(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    qDebug() << "       App name: " << padded(QCoreApplication::applicationName());
    qDebug() << "    App version: " << padded(versionText);
    qDebug() << "    Environment: " << padded(environment.isEmpty() ? QStringLiteral("Production") : environment);
    qDebug() << "Release flavour: " << padded(releaseFlavour);
    qDebug() << "Release channel: " << padded(releaseChannel);
    qDebug() << "             OS: " << padded(QSysInfo::productType());
    qDebug() << "     OS version: " << padded(QSysInfo::productVersion());
}

} // namespace nuvel

/*
 * Starts the crash handler with the log path and release, keeps the reported user current, and
 * hands leftover reports to an uploader. The constructor does the whole start-up; m_started tells
 * whether it worked, while the parsed DSN separately decides whether anything can be sent. The
 * configuration, version and environment singletons are read during construction, so they must be
 * usable by then.
 */
#include "sentrycontroller.h"

#include "analytics/crashreportuploader.h"
#include "app/core/appconfigurationmanager.h"
#include "app/core/appenvironment.h"
#include "app/core/hardwareidentifier.h"
#include "platform/crashhandler.h"
#include "services/versionmanager.h"

#include <QDebug>
#include <QDir>

#include <cstdio>
#include <vector>

namespace nuvel {

void qSentryLogger(int level, const char* message, va_list args, void* userdata)
{
    Q_UNUSED(level)
    Q_UNUSED(userdata)
    if (!message)
        return;
    // The first vsnprintf only measures and uses up its va_list, so it works on a copy and leaves
    // args intact for the real formatting.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, message, measure);
    va_end(measure);
    if (length < 0)
        return;
    // One byte more for the terminating zero: "abc" measures 3 and needs 4.
    std::vector<char> buffer(size_t(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), message, args);
    qDebug().noquote() << Q_FUNC_INFO << QString::fromUtf8(buffer.data(), length);
}

SentryController::SentryController(const QString& logFilePath, QObject* parent)
    : QObject(parent)
{
    qDebug() << "Initializing Sentry.";
    const AppConfigurationManager* configuration = AppConfigurationManager::instance();
    m_dsn = SentryDsn::parse(configuration->crashReportDsn());
    if (!m_dsn)
        qCritical() << "Crash report DSN is malformed: crash reports are kept and not sent.";
    VersionManager* version = VersionManager::instance();
    const QString release = QStringLiteral("lumaro-cast@%1+%2").arg(version->currentVersion()).arg(version->buildNumber());
    m_databasePath = AppEnvironment::instance()->dataFolder().path() + QDir::separator() + QStringLiteral(".sentry_native");

    // Set before install() so that messages of the installation itself can reach the log.
    platform::CrashHandler::setLogger(qSentryLogger, nullptr);
    const int result = platform::CrashHandler::install(QFile::encodeName(m_databasePath).toStdString(),
                                                       QFile::encodeName(logFilePath).toStdString(),
                                                       release.toStdString(),
                                                       configuration->releaseChannel().toStdString());
    if (result != 0) {
        qCritical() << "Fatal: Sentry cannot start. Error code " << result;
        // m_started stays false and no user is set, but the database path and DSN are already
        // stored, so uploadPendingReports() does not depend on this start.
        return;
    }
    m_started = true;
    setUser(configuration->serialNumber(), configuration->releaseFlavour());
}

SentryController::~SentryController()
{
    m_uploader.reset();
    platform::CrashHandler::uninstall();
    // Removed last, so the handler still has its logger while it uninstalls.
    platform::CrashHandler::setLogger(nullptr, nullptr);
}

void SentryController::reinstallBackend()
{
    if (platform::CrashHandler::reinstall() != 0)
        qDebug() << "Error reinstalling Sentry backend";
    else
        qDebug() << "Sentry backend reinstalled correctly";
}

void SentryController::setUser(QString serial, const QString& segment)
{
    const QString placeholder = AppConfigurationManager::instance()->crashReportPlaceholderSerial();
    if (serial.isEmpty() || (!placeholder.isEmpty() && serial == placeholder))
        serial = HardwareIdentifier().GUID();
    // The comparison uses the substituted id, so a repeated pair is neither logged nor passed on
    // again.
    if (serial == m_userId && segment == m_segment)
        return;
    m_userId = serial;
    m_segment = segment;
    qDebug() << "Setting up Sentry user Id:" << serial;
    qDebug() << "Setting up Sentry user segment:" << segment;
    platform::CrashHandler::setUser(serial.toStdString(), segment.toStdString());
}

void SentryController::uploadPendingReports()
{
    // The uploader is kept until destruction, so a second call does nothing; without a parsed DSN
    // the reports stay on disk.
    if (!m_dsn || m_uploader)
        return;
    m_uploader = std::make_unique<CrashReportUploader>(m_databasePath, *m_dsn);
    m_uploader->start();
}

} // namespace nuvel

#include "sentrycontroller.h"

#include "app/core/appenvironment.h"
#include "platform/crashhandler.h"
#include "services/versionmanager.h"

#include <QDebug>
#include <QDir>

namespace nuvel {

SentryController::SentryController(const QString& logFilePath, QObject* parent)
    : QObject(parent)
{
    qDebug() << "Initializing Sentry.";
    VersionManager* version = VersionManager::instance();
    const QString release = QStringLiteral("lumaro-cast@%1+%2").arg(version->currentVersion()).arg(version->buildNumber());
    m_databasePath = AppEnvironment::instance()->dataFolder().path() + QDir::separator() + QStringLiteral(".sentry_native");

    const int result = platform::CrashHandler::install(QFile::encodeName(m_databasePath).toStdString(),
                                                       QFile::encodeName(logFilePath).toStdString(),
                                                       release.toStdString());
    if (result != 0) {
        qCritical() << "Fatal: Sentry cannot start. Error code " << result;
        return;
    }
    m_started = true;
}

SentryController::~SentryController()
{
    platform::CrashHandler::uninstall();
}

void SentryController::reinstallBackend()
{
    if (platform::CrashHandler::reinstall() != 0)
        qDebug() << "Error reinstalling Sentry backend";
    else
        qDebug() << "Sentry backend reinstalled correctly";
}

} // namespace nuvel

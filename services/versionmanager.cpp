/*
 * Turns the signals of an update checker into properties and outcome signals for the interface and
 * the device-management service. init() creates the checker, asks for an update and starts the
 * timer that repeats the question. An announcement fills in the latest version, size and forced
 * flag; a download then starts through startDownload(), and its end comes back through the success
 * and error slots. m_forcedRequest is shared by these paths and decides whether an outcome is
 * reported as the answer to a forced request or as an ordinary one. Checks and downloads need the
 * checker, so they work between init() and shutdown().
 */
#include "services/versionmanager.h"

#include "services/networkaccessmanager.h"
#include "services/updatechecker.h"

#include <QDateTime>
#include <QDebug>
#include <QThread>
#include <QTimer>

namespace nuvel {

namespace {

// Stores value and tells whether it changed.
template <typename T>
bool assign(T& field, const T& value)
{
    // An equal value leaves the setters below silent, so an hourly announcement of the same
    // release does not notify the interface again.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

VersionManager* VersionManager::instance()
{
    static VersionManager manager;
    return &manager;
}

VersionManager::VersionManager()
    : m_currentVersion(QStringLiteral("2.25.0"))
    , m_codeHash(QStringLiteral("8daca757414548ba087bb60bc735b4b012bdf946"))
    , m_buildNumber(27456)
{
    // Brings the pool of network managers up first, so it is destroyed after
    // this singleton and a checker still alive at exit can hand its manager back.
    NetworkAccessManagerPool::release(this);
}

VersionManager::~VersionManager() { shutdown(); }

QString VersionManager::versionText() const
{
    // Gives 2.25.0.27456 for version 2.25.0 and build 27456. Announced tags are compared with
    // m_currentVersion alone, without the build number.
    return m_currentVersion + QLatin1Char('.') + QString::number(m_buildNumber);
}

void VersionManager::init(const QObject* system)
{
    Q_ASSERT(QThread::currentThread() == thread());
    // An existing checker is kept, because connecting its signals a second time would run each
    // slot twice per signal.
    if (!m_checker) {
        m_checker.reset(createUpdateChecker());
        if (!m_checker) {
            qWarning() << Q_FUNC_INFO << "[Version manager] FATAL: Update checker not initalized";
        } else {
            connect(m_checker.get(), &UpdateChecker::newUpdateAvailable, this, &VersionManager::onNewUpdateAvailable);
            connect(m_checker.get(), &UpdateChecker::downloaded, this, &VersionManager::onUpdateSuccess);
            connect(m_checker.get(), &UpdateChecker::downloadProgress, this, &VersionManager::onProgressUpdated);
            connect(m_checker.get(), &UpdateChecker::updateError, this, &VersionManager::onUpdateError);
            connect(m_checker.get(), &UpdateChecker::failWhenDownloading, this, &VersionManager::onUpdateError);
            connect(m_checker.get(), &UpdateChecker::incorrectDownload, this, &VersionManager::onIncorrectDownload);
        }
    }

    // Asked here because the timer's first timeout comes a full interval after the start. Without
    // a checker this just logs, and the rest of init() still runs.
    getUpdateInfo();

    if (system && system != m_system) {
        if (m_system)
            disconnect(m_system, nullptr, this, nullptr);
        m_system = system;
        // The system manager sits above this layer, so it is reached by its signal's name.
        if (!connect(system, SIGNAL(onlineChanged()), this, SLOT(onSystemOnlineChanged())))
            qWarning() << Q_FUNC_INFO << "[Version manager] FATAL: Cannot follow the online state";
    }

    // A running timer keeps the interval it was started with; a new interval takes effect when
    // init() runs after shutdown().
    if (m_scheduler)
        return;
    qInfo() << Q_FUNC_INFO << "initializing update scheduler with a timeout of"
            << std::chrono::duration_cast<std::chrono::seconds>(m_checkInterval).count() << "seconds";
    m_scheduler = std::make_unique<QTimer>();
    connect(m_scheduler.get(), &QTimer::timeout, this, &VersionManager::onUpdateSchedulerTimeout);
    m_scheduler->start(m_checkInterval);
}

void VersionManager::shutdown()
{
    m_scheduler.reset();
    if (m_system)
        disconnect(m_system, nullptr, this, nullptr);
    // Cleared so that a later init() with the same object connects to it again.
    m_system = nullptr;
    m_checker.reset();
    m_forcedRequest = ForcedRequest::None;
    setDownloading(false);
}

bool VersionManager::getUpdateInfo()
{
    Q_ASSERT(QThread::currentThread() == thread());
    qInfo() << Q_FUNC_INFO << "[Version manager] INFO: Checking for new update at time:"
            << QDateTime::currentDateTime().toString(Qt::TextDate);
    if (!m_checker) {
        qWarning() << Q_FUNC_INFO << "[Version manager] FATAL: Update checker not initalized";
        return false;
    }
    // The answer arrives later through the checker's signals; true tells the caller that there was
    // a checker to ask, not that an update exists.
    m_checker->check(versionText());
    return true;
}

void VersionManager::onUpdateSchedulerTimeout() { getUpdateInfo(); }

void VersionManager::startDownload()
{
    qInfo() << Q_FUNC_INFO << "[Version manager] INFO: Updating app to version" << m_lastVersion;
    // Needs a checker: it is not tested here, so callers test it first. A refused start takes the
    // same way as a failed download, which also closes an open forced request.
    if (m_checker->UpdateApp(m_lastVersion))
        setDownloading(true);
    else
        onUpdateError(0);
}

void VersionManager::onNewUpdateAvailable(const QString& appVersionTag, const QString& releaseNotes,
                                          qlonglong downloadSize, bool forced)
{
    Q_UNUSED(releaseNotes)
    setForcedUpdate(forced);
    setCurrentVersion(appVersionTag);
    // Set after the forced flag and the version, so a slot on updateAvailableChanged() already
    // reads the new values of both. The download size follows after it.
    setUpdateAvailable(true);
    setDownloadSize(downloadSize);

    // An announcement from a scheduled check ends here with the state published; the download
    // waits for updateApp().
    if (m_forcedRequest != ForcedRequest::AwaitingAnnouncement)
        return;
    // Cleared before startDownload(), so that neither a refusal there nor the later end of the
    // download finds the request open and answers it a second time.
    m_forcedRequest = ForcedRequest::None;
    if (m_lastVersion == m_currentVersion)
        qInfo() << Q_FUNC_INFO << "[Version manager] INFO: No updates available. Last and current version are the same";
    else
        startDownload();
    // The service hears that the update started; the download ends on its own.
    Q_EMIT forceUpdateSuccess();
}

bool VersionManager::updateApp()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_lastVersion == m_currentVersion) {
        qInfo() << Q_FUNC_INFO << "[Version manager] INFO: No updates available. Last and current version are the same";
        return false;
    }
    if (!m_checker) {
        qWarning() << Q_FUNC_INFO << "[Version manager] FATAL: Update checker not initalized";
        return false;
    }
    // A refused start is reported through onUpdateError(), not through the return value, which is
    // true once the attempt was made.
    startDownload();
    return true;
}

void VersionManager::forceUpdate()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_checker) {
        qWarning() << Q_FUNC_INFO << "[Version manager] FATAL: Update checker not initalized";
        Q_EMIT forceUpdateError();
        return;
    }
    if (!m_lastVersion.isEmpty()) {
        // Answered by the download's outcome.
        m_forcedRequest = ForcedRequest::AwaitingDownload;
        // The state has to be set before this call: a refusal reaches onUpdateError() while
        // startDownload() is still running, and it must find the request open to emit
        // forceUpdateError().
        startDownload();
        return;
    }
    m_forcedRequest = ForcedRequest::AwaitingAnnouncement;
    // No release is known yet, so the request waits for onNewUpdateAvailable(), or for
    // onUpdateError() if the check fails later. A check that does not even start is answered at
    // once.
    if (!m_checker->check(m_currentVersion)) {
        m_forcedRequest = ForcedRequest::None;
        Q_EMIT forceUpdateError();
    }
}

void VersionManager::onProgressUpdated(qlonglong bytesReceived, qlonglong bytesTotal)
{
    Q_UNUSED(bytesTotal)
    setDownloadBytesReceived(bytesReceived);
}

void VersionManager::onUpdateSuccess(const QString& path)
{
    Q_UNUSED(path)
    if (m_forcedUpdate && !m_updateAvailable)
        setUpdateAvailable(true);
    setDownloading(false);
    // An open forced request gets its own answer in place of updateSuccess(), and the byte counter
    // keeps its value.
    if (m_forcedRequest != ForcedRequest::None) {
        m_forcedRequest = ForcedRequest::None;
        Q_EMIT forceUpdateSuccess();
        return;
    }
    setDownloadBytesReceived(0);
    if (!m_forcedUpdate)
        Q_EMIT updateSuccess();
}

// Common end of failed checks, failed downloads, refused starts and refused packages. An open
// forced request is closed and answered with forceUpdateError(); otherwise updateError() is
// emitted.
void VersionManager::onUpdateError(int errorCode)
{
    Q_UNUSED(errorCode)
    setDownloading(false);
    if (m_forcedRequest != ForcedRequest::None) {
        m_forcedRequest = ForcedRequest::None;
        Q_EMIT forceUpdateError();
        return;
    }
    setDownloadBytesReceived(0);
    Q_EMIT updateError();
}

void VersionManager::onIncorrectDownload(const QString& error)
{
    qWarning() << Q_FUNC_INFO << "[Version manager] The update package was refused:" << error;
    // Reset here as well, because onUpdateError() returns before its own reset when a forced
    // request is open.
    setDownloadBytesReceived(0);
    onUpdateError(0);
}

void VersionManager::onSystemOnlineChanged()
{
    if (!m_forcedUpdate)
        return;
    setDownloading(false);
    setDownloadBytesReceived(0);
    // Lets the interface decide again whether to show the update screen.
    Q_EMIT updateAvailableChanged();
}

void VersionManager::setUpdateAvailable(bool value)
{
    if (assign(m_updateAvailable, value))
        Q_EMIT updateAvailableChanged();
}

void VersionManager::setDownloadSize(qlonglong value)
{
    if (assign(m_downloadSize, value))
        Q_EMIT downloadSizeChanged();
}

void VersionManager::setDownloadBytesReceived(qlonglong value)
{
    // Reports of 1024, 1024 and 4096 bytes after a reset give two signals, not three.
    if (assign(m_downloadBytesReceived, value))
        Q_EMIT downloadBytesReceivedChanged();
}

void VersionManager::setCurrentVersion(const QString& value)
{
    if (assign(m_lastVersion, value))
        Q_EMIT lastVersionChanged();
}

void VersionManager::setForcedUpdate(bool value)
{
    if (assign(m_forcedUpdate, value))
        Q_EMIT forcedUpdateChanged();
}

void VersionManager::setDownloading(bool value)
{
    if (assign(m_downloading, value))
        Q_EMIT downloadingChanged();
}

} // namespace nuvel

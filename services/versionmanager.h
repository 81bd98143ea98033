#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QTimer;

namespace nuvel {

class UpdateChecker;

// The receiver's own version and, with the update service, the state of its
// updates. A singleton on the GUI thread: the checker's replies, the timer and
// the online-state change all arrive there. The version values are readable at
// any time; the checker and the scheduler live from init() to shutdown().
class VersionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString lastVersion READ lastVersion WRITE setCurrentVersion NOTIFY lastVersionChanged)
    Q_PROPERTY(QString currentVersion READ currentVersion MEMBER m_currentVersion NOTIFY currentVersionChanged)
    Q_PROPERTY(QString codeHash READ codeHash MEMBER m_codeHash NOTIFY codeHashChanged)
    Q_PROPERTY(int buildNumber READ buildNumber MEMBER m_buildNumber NOTIFY buildNumberChanged)
    Q_PROPERTY(bool updateAvailable READ updateAvailable WRITE setUpdateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool forcedUpdate READ forcedUpdate WRITE setForcedUpdate NOTIFY forcedUpdateChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(qlonglong downloadSize READ downloadSize WRITE setDownloadSize NOTIFY downloadSizeChanged)
    Q_PROPERTY(qlonglong downloadBytesReceived READ downloadBytesReceived WRITE setDownloadBytesReceived NOTIFY
                   downloadBytesReceivedChanged)

public:
    static constexpr std::chrono::milliseconds kUpdateCheckInterval{3600 * 1000};

    static VersionManager* instance();
    ~VersionManager() override;

    // Asks for update information at once, follows the online state of
    // `system` (an object with an onlineChanged() signal, the system manager)
    // and starts the hourly scheduler; a second call changes nothing.
    void init(const QObject* system);
    // Drops the scheduler and the checker, abandoning its requests; called
    // before the event loop's objects go.
    void shutdown();

    // The checker between init() and shutdown(), else null.
    UpdateChecker* checker() const { return m_checker.get(); }
    // The scheduler's interval for the next init; tests shorten it.
    void setUpdateCheckInterval(std::chrono::milliseconds interval) { m_checkInterval = interval; }

    // Asks the service about the running version.
    Q_INVOKABLE bool getUpdateInfo();
    // Downloads and installs the latest announced release.
    Q_INVOKABLE bool updateApp();
    // A forced update asked by the device-management service; answered by
    // exactly one forceUpdateSuccess or forceUpdateError.
    void forceUpdate();

    QString lastVersion() const { return m_lastVersion; }
    QString currentVersion() const { return m_currentVersion; }
    QString codeHash() const { return m_codeHash; }
    int buildNumber() const { return m_buildNumber; }
    bool updateAvailable() const { return m_updateAvailable; }
    bool forcedUpdate() const { return m_forcedUpdate; }
    bool downloading() const { return m_downloading; }
    qlonglong downloadSize() const { return m_downloadSize; }
    qlonglong downloadBytesReceived() const { return m_downloadBytesReceived; }

public Q_SLOTS:
    void onNewUpdateAvailable(const QString& appVersionTag, const QString& releaseNotes, qlonglong downloadSize,
                              bool forced);
    void onUpdateError(int errorCode);
    void onUpdateSuccess(const QString& path);
    void onIncorrectDownload(const QString& error);
    void onProgressUpdated(qlonglong bytesReceived, qlonglong bytesTotal);
    void onUpdateSchedulerTimeout();
    void onSystemOnlineChanged();

    void setUpdateAvailable(bool value);
    void setDownloadSize(qlonglong value);
    void setDownloadBytesReceived(qlonglong value);
    // Stores value as lastVersion.
    void setCurrentVersion(const QString& value);
    void setForcedUpdate(bool value);

Q_SIGNALS:
    void lastVersionChanged();
    void currentVersionChanged();
    void codeHashChanged();
    void buildNumberChanged();
    void updateAvailableChanged();
    void forcedUpdateChanged();
    void downloadingChanged();
    void downloadSizeChanged();
    void downloadBytesReceivedChanged();

    void forceUpdateError();
    void forceUpdateSuccess();
    void updateError();
    void updateSuccess();

private:
    // Where a forced request stands until it is answered.
    enum class ForcedRequest { None, AwaitingAnnouncement, AwaitingDownload };

    VersionManager();
    QString versionText() const;
    void setDownloading(bool value);
    // Starts the download of lastVersion; a refusal is answered like a failed download.
    void startDownload();

    std::unique_ptr<UpdateChecker> m_checker;
    std::unique_ptr<QTimer> m_scheduler;
    const QObject* m_system = nullptr; // not owned
    std::chrono::milliseconds m_checkInterval = kUpdateCheckInterval;

    QString m_lastVersion;
    QString m_currentVersion;
    QString m_codeHash;
    int m_buildNumber = 0;
    bool m_forcedUpdate = false;
    bool m_updateAvailable = false;
    ForcedRequest m_forcedRequest = ForcedRequest::None;
    bool m_downloading = false;
    qlonglong m_downloadSize = 0;
    qlonglong m_downloadBytesReceived = 0;
};

} // namespace nuvel

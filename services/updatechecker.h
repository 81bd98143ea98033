#pragma once

#include <QObject>
#include <QString>

namespace nuvel {

class AppConfigurationManager;

// Asks the update service about newer releases, downloads and checks a
// release's package and starts its installer. The platform-neutral base: the
// signals live here, a platform class implements the three operations. GUI
// thread only.
class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

public Q_SLOTS:
    // Starts the update-information request for the version text; true when sent.
    virtual bool check(const QString& version) = 0;
    // Starts the download of the announced release with this tag; true when sent.
    virtual bool UpdateApp(const QString& appVersionTag) = 0;
    // Starts the installer at path.
    virtual void InstallApp(const QString& path) = 0;

Q_SIGNALS:
    void newUpdateAvailable(QString appVersionTag, QString releaseNotes, qlonglong downloadSize, bool forced);
    // The HTTP status of a refusal; 204 means there is no newer release.
    void updateError(int errorCode);
    // The verified package's path.
    void downloaded(QString appVersionTag);
    void downloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
    // A request that brought nothing usable: the HTTP status, 0 without one.
    void failWhenDownloading(int code);
    // The package failed its size or digest check.
    void incorrectDownload(QString error);

protected:
    AppConfigurationManager* m_config = nullptr; // singleton, not owned
};

// The platform's update checker, with no parent; the caller owns it.
UpdateChecker* createUpdateChecker();

} // namespace nuvel

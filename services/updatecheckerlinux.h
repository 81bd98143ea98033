#pragma once

#include "services/updatechecker.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace nuvel {

class UpdatePackage;

// The update checker of Linux builds. The package is the installer program the
// service serves for the flavour; it is streamed into a private folder, checked
// and started directly (no shell) as the receiver's user. GUI thread only.
class UpdateCheckerLinux : public UpdateChecker
{
    Q_OBJECT

public:
    // Bounds of the two requests.
    static constexpr int kInfoMaxBytes = 64 * 1024;
    static constexpr int kInfoTimeoutMs = 30000;
    static constexpr std::chrono::milliseconds kDownloadStallTimeout{60000};

    explicit UpdateCheckerLinux(QObject* parent = nullptr);
    ~UpdateCheckerLinux() override;

    bool check(const QString& version) override;
    bool UpdateApp(const QString& appVersionTag) override;
    void InstallApp(const QString& path) override;

    // How long a download may go without a byte before it is abandoned.
    void setDownloadStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }

    // The package's file name: the application name reduced to a safe base
    // name, ".", the version code and ".run".
    static QString packageFileName(const QString& appName, int versionCode);

private:
    struct UpdateInfo
    {
        QString downloadUrl;
        qint64 downloadSize = 0;
        QString md5Sum;
        int appVersionCode = 0;
        QString appVersionTag;
        QString updateMethod;
        QString releaseNotes;
        bool forced = false;
    };

    // The three headers with the client token of appId/text; empty when the
    // token key is not provisioned.
    bool buildRequest(const QString& url, const QString& tokenText, QNetworkRequest* request) const;
    void _getUpdateInfoFinished(QNetworkReply* reply);
    void _downloadAndInstallFinished(const QString& appVersionTag, QNetworkReply* reply);
    void onDownloadReadyRead();
    void endDownload();
    void onInstallerFinished(int exitCode, QProcess::ExitStatus status);

    QMap<QString, UpdateInfo> m_updateInfo;
    QString m_installerPath;
    std::chrono::milliseconds m_stallTimeout = kDownloadStallTimeout;

    // The one download in flight; the reply is owned by the network manager.
    QPointer<QNetworkReply> m_download;
    std::unique_ptr<UpdatePackage> m_package;
    QByteArray m_errorBody; // a refusal's body, at most kInfoMaxBytes
    // The verified package while its installer runs.
    std::unique_ptr<UpdatePackage> m_installing;
};

} // namespace nuvel

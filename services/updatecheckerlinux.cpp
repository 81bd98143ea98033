/*
 * Finds, downloads and starts updates. check asks the update host about a version, and
 * _getUpdateInfoFinished stores the announced release in m_updateInfo under its tag; UpdateApp
 * needs that entry, so a successful check has to come first. The download streams through
 * onDownloadReadyRead into m_package, then _downloadAndInstallFinished judges the result and hands
 * a verified package to InstallApp. One download runs at a time, tracked by m_download and
 * m_package, which endDownload clears on failure.
 */
#include "services/updatecheckerlinux.h"

#include "app/core/appconfigurationmanager.h"
#include "app/core/tea.h"
#include "services/networkaccessmanager.h"
#include "services/updatepackage.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace nuvel {

namespace {

constexpr const char* kInfoPath = "/api/marquel/rest/pub/releases/generic/${app-id}/${current-version-tag}/update/info";
// How much of a download the network layer may hold before it is written out.
constexpr qint64 kDownloadReadBuffer = 1 << 20;
// Marks a reply that was aborted for its size, so that the finished handler can tell this from
// other failures.
constexpr const char* kOversizeProperty = "lumaroOversize";

bool isHttps(const QString& url)
{
    const QUrl parsed(url);
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

// Gives 0 when the reply ended without an HTTP answer, since the attribute is then invalid.
int httpStatus(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// What a refusal of the update-information request means.
QString infoStatusText(int status)
{
    switch (status) {
    case 400:
        return QStringLiteral("[Update checker] Malformed request or designated client token is not specified");
    case 403:
        return QStringLiteral("[Update checker] Designated client token and its encryption mismatch");
    case 404:
        return QStringLiteral("[Update checker] The application, application flavour or release version do not exist");
    default:
        return QStringLiteral("[Update checker] Error in request with unknow code");
    }
}

} // namespace

UpdateChecker* createUpdateChecker() { return new UpdateCheckerLinux(nullptr); }

UpdateCheckerLinux::UpdateCheckerLinux(QObject* parent)
    : UpdateChecker(parent)
{
}

UpdateCheckerLinux::~UpdateCheckerLinux()
{
    // Abandons the pending requests; their handlers go with the manager.
    NetworkAccessManagerPool::release(this);
}

// Builds a plain file name from the part of appName after the last slash, replacing characters
// other than ASCII letters, digits, '-', '_' and '.' with '_'. "team/My App" with version code 42
// becomes "My_App.42.run".
QString UpdateCheckerLinux::packageFileName(const QString& appName, int versionCode)
{
    QString base = appName.mid(appName.lastIndexOf(QLatin1Char('/')) + 1);
    for (QChar& c : base) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_' || u == '.';
        if (!plain)
            c = QLatin1Char('_');
    }
    // Leading dots would make a hidden file. A name of dots alone, or one ending in a slash, is
    // empty after this and becomes "update".
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = QStringLiteral("update");
    return base + QLatin1Char('.') + QString::number(versionCode) + QStringLiteral(".run");
}

// Fills request and returns true, or returns false and leaves request untouched when the token
// cannot be encrypted. Both the information request and the download use it, each with its own
// token text: the app id, a slash, and the current version or the wanted tag.
bool UpdateCheckerLinux::buildRequest(const QString& url, const QString& tokenText, QNetworkRequest* request) const
{
    const QString token = TEA(m_config->restClientTokenKey()).encrypt(tokenText);
    if (token.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "[Update checker] The client token key is not provisioned: no update request";
        return false;
    }
    *request = QNetworkRequest(QUrl(url));
    // A redirect is answered as an error status, never followed.
    request->setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request->setRawHeader("X-Client-Token-Secret", token.toLatin1());
    request->setRawHeader("X-Release-Flavour", m_config->releaseFlavour().toUtf8());
    request->setRawHeader("X-Release-Channel", m_config->releaseChannel().toUtf8());
    qInfo() << Q_FUNC_INFO << "Release flavour:" << m_config->releaseFlavour();
    qInfo() << Q_FUNC_INFO << "Release channel:" << m_config->releaseChannel();
    return true;
}

// Returns true once the request is under way; the outcome arrives later by signal. A false return
// means nothing was sent, and no signal follows.
bool UpdateCheckerLinux::check(const QString& version)
{
    if (version.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "[Update checker] Empty version to check";
        return false;
    }
    NetworkAccessManager* manager = NetworkAccessManagerPool::acquire(this);
    if (!manager) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot access to network manager.";
        return false;
    }
    const QString host = m_config->restUpdateHost();
    const QString url = host + QString::fromLatin1(kInfoPath)
                                   .replace(QStringLiteral("${current-version-tag}"), version)
                                   .replace(QStringLiteral("${app-id}"), m_config->appId());
    qInfo() << Q_FUNC_INFO << "[Update checker] Url to get update:" << url;
    // Checked on the configured host before the token headers are built, so they are never sent
    // over plain http.
    if (!isHttps(host)) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: The update host is not an https address";
        return false;
    }
    QNetworkRequest request;
    if (!buildRequest(url, m_config->appId() + QLatin1Char('/') + version, &request))
        return false;
    // Registered before get, so the handler is in place however early the reply ends.
    manager->setReplyHandler(url, [this](QNetworkReply* reply) { _getUpdateInfoFinished(reply); });
    QNetworkReply* reply = manager->get(request, kInfoTimeoutMs);
    if (!reply)
        return false;
    // One byte more than the cap, so that an overlong answer can still push the received count
    // past kInfoMaxBytes and trigger the abort below. With a smaller buffer the transfer could
    // stall before reaching it.
    reply->setReadBufferSize(kInfoMaxBytes + 1);
    // total is -1 while the length is unknown, so it trips the check only when the server
    // announced too large a body; received catches the rest.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if ((received > kInfoMaxBytes || total > kInfoMaxBytes) && !reply->property(kOversizeProperty).toBool()) {
            qWarning() << "[Update checker] Update information larger than" << kInfoMaxBytes << "bytes: abandoned";
            // Set before abort, because abort can run the finished handler at once and that
            // handler reads the property. It also keeps a further progress signal from aborting
            // twice.
            reply->setProperty(kOversizeProperty, true);
            reply->abort();
        }
    });
    return true;
}

// Turns the finished information request into one signal: newUpdateAvailable for a usable answer,
// failWhenDownloading for one that is oversized, empty or unparsable, and updateError with the
// status for everything else, 204 included.
void UpdateCheckerLinux::_getUpdateInfoFinished(QNetworkReply* reply)
{
    if (!reply) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot access to network reply";
        return;
    }
    reply->deleteLater();
    const QByteArray body = reply->readAll();
    const int status = httpStatus(reply);
    if (reply->property(kOversizeProperty).toBool()) {
        Q_EMIT failWhenDownloading(status);
        return;
    }
    // 204 has no body by definition and must get through to its own case below. A request without
    // any HTTP answer usually ends here, with status 0.
    if (body.isEmpty() && status != 204) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot read the body of reply";
        Q_EMIT failWhenDownloading(status);
        return;
    }
    switch (status) {
    case 200: {
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        // Broken JSON, a JSON array and an empty object all look the same here and are refused
        // together.
        if (object.isEmpty()) {
            qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot parse reply.";
            Q_EMIT failWhenDownloading(status);
            return;
        }
        UpdateInfo info;
        info.downloadUrl = object.value(QStringLiteral("downloadUrl")).toString();
        // A whole number within the signed 32-bit range; anything else is 0.
        info.downloadSize = object.value(QStringLiteral("downloadSize")).toInt();
        info.md5Sum = object.value(QStringLiteral("md5Sum")).toString();
        info.appVersionCode = object.value(QStringLiteral("appVersionCode")).toInt();
        info.appVersionTag = object.value(QStringLiteral("appVersionTag")).toString();
        info.updateMethod = object.value(QStringLiteral("updateMethod")).toString();
        info.releaseNotes = object.value(QStringLiteral("releaseNotes")).toString();
        info.forced = object.value(QStringLiteral("forced")).toBool();
        // A later announcement of the same tag replaces the earlier one; UpdateApp then uses the
        // newer URL, size and digest.
        m_updateInfo.insert(info.appVersionTag, info);
        Q_EMIT newUpdateAvailable(info.appVersionTag, info.releaseNotes, info.downloadSize, info.forced);
        return;
    }
    case 204:
        qDebug() << Q_FUNC_INFO << "[Update checker] No Update available";
        Q_EMIT updateError(204);
        return;
    default:
        qWarning() << Q_FUNC_INFO << infoStatusText(status);
        Q_EMIT updateError(status);
        return;
    }
}

// Returns true when the download has been started. The release must have been announced by an
// earlier check, as its URL, size and digest come from m_updateInfo.
bool UpdateCheckerLinux::UpdateApp(const QString& appVersionTag)
{
    if (appVersionTag.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "[Update checker] Empty file to download";
        return false;
    }
    if (m_updateInfo.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "[Update checker] Empty update metadata";
        return false;
    }
    // m_package, m_errorBody and m_download describe a single transfer, so a second one would mix
    // its data into the first.
    if (m_download) {
        qWarning() << Q_FUNC_INFO << "[Update checker] A download is already running";
        return false;
    }
    NetworkAccessManager* manager = NetworkAccessManagerPool::acquire(this);
    if (!manager) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot access to network manager";
        return false;
    }
    // An unknown tag gives a default entry whose empty URL is refused by the next check.
    const UpdateInfo info = m_updateInfo.value(appVersionTag);
    if (info.downloadUrl.isEmpty() || !isHttps(info.downloadUrl)) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot provide right download url for updates";
        return false;
    }
    QNetworkRequest request;
    if (!buildRequest(info.downloadUrl, m_config->appId() + QLatin1Char('/') + appVersionTag, &request))
        return false;
    // Limits how long the transfer may stand still, not how long it takes in all, so a slow but
    // steady download of a large package is not cut off.
    request.setTransferTimeout(int(m_stallTimeout.count()));

    // Created before the request, so that nothing is downloaded when there is no file to write to.
    // Until the reply exists the package stays local, and an early return destroys it without
    // touching the members.
    auto package = std::make_unique<UpdatePackage>(info.downloadSize, info.md5Sum);
    if (!package->create(packageFileName(m_config->appName(), info.appVersionCode)))
        return false;

    manager->setReplyHandler(info.downloadUrl, [this, appVersionTag](QNetworkReply* reply) {
        _downloadAndInstallFinished(appVersionTag, reply);
    });
    QNetworkReply* reply = manager->get(request, 0);
    if (!reply)
        return false;
    // The members are set before control returns to the event loop: onDownloadReadyRead needs
    // both, and _downloadAndInstallFinished ignores a reply that is not m_download.
    m_package = std::move(package);
    m_errorBody.clear();
    m_download = reply;
    reply->setReadBufferSize(kDownloadReadBuffer);
    connect(reply, &QNetworkReply::readyRead, this, &UpdateCheckerLinux::onDownloadReadyRead);
    if (!connect(reply, &QNetworkReply::downloadProgress, this, &UpdateChecker::downloadProgress)) {
        qWarning() << Q_FUNC_INFO << "[Version manager] FATAL: Cannot connect to new update signal";
        reply->abort();
        return false;
    }
    return true;
}

// Moves what has arrived into the package, or into m_errorBody when the status is not 200. It runs
// on each readyRead and once more from _downloadAndInstallFinished for the data still waiting.
void UpdateCheckerLinux::onDownloadReadyRead()
{
    QNetworkReply* reply = m_download;
    if (!reply || !m_package)
        return;
    const int status = httpStatus(reply);
    if (status != 200) {
        // A refusal: keep the start of its body for the log, never the file.
        m_errorBody += reply->read(kInfoMaxBytes - m_errorBody.size());
        // Throws away what lies beyond the cap; left unread, it could fill the limited read buffer
        // and hold up the end of the transfer.
        reply->readAll();
        return;
    }
    char chunk[64 * 1024];
    qint64 n;
    // read gives 0 when nothing is waiting and -1 at the end or on an error; both end the loop.
    while ((n = reply->read(chunk, sizeof chunk)) > 0) {
        if (!m_package->append(chunk, n)) {
            if (m_package->oversize())
                qWarning() << Q_FUNC_INFO << "[Update checker] The package is larger than announced: abandoned";
            // abort can run _downloadAndInstallFinished at once, which drops m_package, so the
            // package must not be used after this call. The handler then tells an oversized
            // package from a failed write.
            reply->abort();
            return;
        }
    }
}

// Drops the package and forgets the reply. The failure paths call it before they emit, so a slot
// that calls UpdateApp again straight away is not turned down as a second download.
void UpdateCheckerLinux::endDownload()
{
    // An aborted reply may still report progress after its end: that would
    // undo the reset the failure signal leads to.
    if (m_download)
        disconnect(m_download, nullptr, this, nullptr);
    if (m_package)
        m_package->discard();
    m_package.reset();
    m_download.clear();
}

// Judges the finished download. The order of the checks matters, as each rests on the earlier ones
// having passed; only a package that gets through them all is announced and installed.
void UpdateCheckerLinux::_downloadAndInstallFinished(const QString& appVersionTag, QNetworkReply* reply)
{
    if (!reply) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot access to network reply";
        return;
    }
    reply->deleteLater();
    // A reply other than the current one leaves the state of the running download alone.
    if (reply != m_download || !m_package) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot access to network reply";
        return;
    }
    // Picks up data that came in after the last readyRead; without it the end of the file could be
    // missing when the size is checked.
    onDownloadReadyRead();
    const int status = httpStatus(reply);

    // An oversized package is let past even if nothing was written, so that it is reported as an
    // incorrect size further down.
    if (m_package->written() == 0 && m_errorBody.isEmpty() && !m_package->oversize()) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: Cannot read the body of reply";
        endDownload();
        Q_EMIT failWhenDownloading(status);
        return;
    }
    // With a status other than 200 the body went to m_errorBody, and its JSON message, if there is
    // one, is logged. With no HTTP answer the status is 0 and the empty body has already been
    // dealt with above.
    if (status != 200) {
        const QString message = QJsonDocument::fromJson(m_errorBody).object().value(QStringLiteral("message")).toString();
        qWarning() << Q_FUNC_INFO << "[Update checker] Error in request. Code:" << status << "Error:" << message;
        endDownload();
        Q_EMIT updateError(status);
        return;
    }
    // Has to come before the error check: the abort for an oversized package also sets an error on
    // the reply and would otherwise be reported as a broken transfer.
    if (m_package->oversize()) {
        endDownload();
        Q_EMIT incorrectDownload(QStringLiteral("Incorrect file size"));
        return;
    }
    // Catches a transfer that began with 200 and then broke off, stalled or was aborted after a
    // failed write.
    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: The download of" << appVersionTag << "did not complete:"
                   << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        endDownload();
        Q_EMIT failWhenDownloading(status);
        return;
    }

    // Reached only after a complete transfer with status 200, so a wrong size or digest here
    // concerns the content and not the connection.
    const UpdatePackage::Verdict verdict = m_package->finish();
    switch (verdict) {
    case UpdatePackage::Verdict::Verified:
        break;
    case UpdatePackage::Verdict::IncorrectSize:
        endDownload();
        Q_EMIT incorrectDownload(QStringLiteral("Incorrect file size"));
        return;
    case UpdatePackage::Verdict::Corrupt:
        endDownload();
        Q_EMIT incorrectDownload(QStringLiteral("File is corrupt"));
        return;
    case UpdatePackage::Verdict::WriteFailed:
    case UpdatePackage::Verdict::RecheckFailed:
        qWarning() << Q_FUNC_INFO << "[Update checker] FATAL: The package could not be stored";
        endDownload();
        Q_EMIT failWhenDownloading(status);
        return;
    }

    // Read before the move, which leaves m_package empty.
    const QString path = m_package->path();
    // Keeps the package object alive while its installer runs; onInstallerFinished lets go of it.
    // Clearing m_download as well allows a new download from here on.
    m_installing = std::move(m_package);
    m_download.clear();
    Q_EMIT downloaded(path);
    InstallApp(path);
}

void UpdateCheckerLinux::InstallApp(const QString& path)
{
    // Being a child of the checker, the process object is destroyed with it, and QProcess kills a
    // program that is still running at that point.
    auto* process = new QProcess(this);
    m_installerPath = path;
    // A program that cannot be started reports only this error and never finished, so m_installing
    // keeps its package in that case.
    connect(process, &QProcess::errorOccurred, this, [](QProcess::ProcessError error) {
        qWarning() << "[Update checker] An error has ocurred starting updater. Error code: "
                   << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &UpdateCheckerLinux::onInstallerFinished);
    qWarning() << Q_FUNC_INFO << "[Update checker] Starting updater at: " << path;
    // The program itself, without a shell and without arguments.
    process->setProgram(path);
    process->setArguments({});
    process->start();
}

// Releases the installed package after a normal exit, whatever the exit code; after a crash the
// package is kept.
void UpdateCheckerLinux::onInstallerFinished(int exitCode, QProcess::ExitStatus status)
{
    qInfo() << "[Update checker] Updater process has finished. Code: " << exitCode << ". Status: "
            << QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(status);
    // The paths are compared because InstallApp can also be called with a path that does not
    // belong to m_installing, and the end of that program must not release the package.
    if (status == QProcess::NormalExit && m_installing && m_installing->path() == m_installerPath)
        m_installing.reset();
}

} // namespace nuvel

/*
 * Fetches one picture in stages, each entered only if the one before it passed: check the URL,
 * resolve the host, check the addresses, stream the body into a QSaveFile, commit, then check the
 * image. start runs the first stage and the rest follow from the lookup and reply signals.
 * Failures reach finish, directly or through fail, and finish emits the result. An aborted reply
 * also ends in onReplyFinished, where m_oversized tells a size abort from other errors.
 */
#include "whiteboard/remoteimagefetch.h"

#include "services/remotetargetpolicy.h"
#include "whiteboard/whiteboardimagestore.h"
#include "whiteboard/whiteboardlog.h"

#include <QFile>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

RemoteImageFetch::RemoteImageFetch(QNetworkAccessManager* manager, const QUrl& url, const QString& targetPath,
                                   QObject* parent)
    : QObject(parent), m_manager(manager), m_url(url), m_targetPath(targetPath)
{
}

RemoteImageFetch::~RemoteImageFetch()
{
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
    if (m_reply) {
        // abort emits finished synchronously, so the slots are disconnected first; otherwise
        // onReplyFinished would run on an object that is being destroyed.
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void RemoteImageFetch::start()
{
    const QString why = nuvel::RemoteTargetPolicy::refuseUrl(m_url);
    if (!why.isEmpty()) {
        fail(why);
        return;
    }
    if (m_targetPath.isEmpty() || !m_manager) {
        fail(QStringLiteral("no place to store the picture"));
        return;
    }
    // A host already written as an IP address skips the lookup but still goes through the address
    // check in onResolved.
    const QHostAddress literal(m_url.host());
    if (!literal.isNull()) {
        onResolved({literal});
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_url.host(), this, [this](const QHostInfo& info) {
        // The id is cleared first so that the destructor does not abort a lookup that has ended. A
        // failed lookup is passed on as an empty list.
        m_lookupId = -1;
        onResolved(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
}

void RemoteImageFetch::onResolved(const QList<QHostAddress>& addresses)
{
    const QString why = nuvel::RemoteTargetPolicy::refuseAddresses(addresses);
    if (!why.isEmpty()) {
        fail(why);
        return;
    }
    // The manager is held by a QPointer and may have been destroyed during the lookup, so the
    // check made in start no longer holds.
    if (!m_manager) {
        fail(QStringLiteral("no network access"));
        return;
    }
    QUrl target = m_url;
    target.setHost(addresses.first().toString());
    QNetworkRequest request(target);
    QByteArray host = QUrl::toAce(m_url.host());
    // port() is -1 when the URL names no port; an explicit 8443 gives "name:8443".
    if (m_url.port() != -1)
        host += ':' + QByteArray::number(m_url.port());
    request.setRawHeader("Host", host);
    request.setPeerVerifyName(m_url.host());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);

    // QSaveFile replaces the target only on commit, so a download that breaks off leaves a file
    // already there untouched.
    m_file = std::make_unique<QSaveFile>(m_targetPath);
    if (!m_file->open(QIODevice::WriteOnly)) {
        WB_WARN << "Imposible to create temporary file";
        finish(false);
        return;
    }
    m_reply = m_manager->get(request);
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        // A declared length over the limit stops the transfer early; a missing or understated one
        // is caught by the byte count in onReadyRead.
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > WhiteboardImageStore::kMaxImageBytes) {
            m_oversized = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::readyRead, this, &RemoteImageFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &RemoteImageFetch::onReplyFinished);
}

void RemoteImageFetch::onReadyRead()
{
    const QByteArray chunk = m_reply->readAll();
    m_received += chunk.size();
    if (m_received > WhiteboardImageStore::kMaxImageBytes) {
        m_oversized = true;
        m_reply->abort();
        return;
    }
    // A short write, such as on a full disk, aborts the reply with m_oversized still false, so it
    // is handled as a reply error.
    if (m_file->write(chunk) != chunk.size())
        m_reply->abort();
}

void RemoteImageFetch::onReplyFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (m_oversized) {
        fail(QStringLiteral("body over %1 bytes").arg(WhiteboardImageStore::kMaxImageBytes));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Redirects are not followed, so a 302 fails here, as does a reply without an HTTP status,
    // which reads as 0.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        WB_WARN << "Error when retrieving image" << reply->error() << status;
        finish(false);
        return;
    }
    if (!m_oversized && reply->bytesAvailable() > 0)
        onReadyRead();
    if (m_oversized || !m_file->commit()) {
        fail(QStringLiteral("picture not stored"));
        return;
    }
    QFile::setPermissions(m_targetPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!WhiteboardImageStore::withinBounds(m_targetPath)) {
        // The file is already committed, so cancelWriting can no longer discard it and it has to
        // be removed by name.
        QFile::remove(m_targetPath);
        WB_WARN << "Created image is not valid";
        finish(false);
        return;
    }
    finish(true);
}

void RemoteImageFetch::fail(const QString& why)
{
    WB_WARN << "Error when retrieving image" << m_url.toDisplayString(QUrl::RemoveUserInfo) << why;
    finish(false);
}

void RemoteImageFetch::finish(bool ok)
{
    if (m_done)
        return;
    m_done = true;
    if (m_file && !ok)
        m_file->cancelWriting();
    m_file.reset();
    Q_EMIT finished(ok);
}

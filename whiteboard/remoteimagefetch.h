#pragma once

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

// Downloads one picture named by a URL that someone else chose into a file.
// The host is resolved here and every address it resolves to is checked
// before any connection; the request then goes to the checked address with
// the name kept for the Host header and the TLS check, so nothing resolves it
// again. No redirect is followed, the transfer times out, the body is capped
// and streamed to disk. Emits finished once; deleted before that, it aborts
// without emitting. GUI thread.
class RemoteImageFetch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTransferTimeoutMs = 30000;

    RemoteImageFetch(QNetworkAccessManager* manager, const QUrl& url, const QString& targetPath,
                     QObject* parent = nullptr);
    ~RemoteImageFetch() override;

    void start();

Q_SIGNALS:
    // ok: the file at the target path holds a picture within the bounds.
    void finished(bool ok);

private:
    void onResolved(const QList<QHostAddress>& addresses);
    void onReadyRead();
    void onReplyFinished();
    void fail(const QString& why);
    void finish(bool ok);

    QPointer<QNetworkAccessManager> m_manager;
    QUrl m_url;
    QString m_targetPath;
    int m_lookupId = -1;
    QNetworkReply* m_reply = nullptr; // child of this
    std::unique_ptr<QSaveFile> m_file;
    qint64 m_received = 0;
    bool m_oversized = false;
    bool m_done = false;
};

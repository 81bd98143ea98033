#pragma once

#include "media/media.h"
#include "signaling/signalinginterface.h"

#include <QList>

namespace nuvel::media {

class MediaListModel;

// The media manager's signalling object: turns the media subjects of received
// messages into typed signals, and builds the receiver's media notices and
// list. Lives on the GUI thread; its signals are emitted there, inside the
// dispatch of the received message.
class MediaListSignaling : public nuvel::SignalingInterface
{
    Q_OBJECT
public:
    explicit MediaListSignaling(QObject* parent = nullptr);

    // Each sends nothing until the signalling thread has reported its messenger.
    void sendMediaAdded(const QString& id, const QString& from, const QString& to, const QString& mediaId);
    void sendMediaError(const QString& id, const QString& from, const QString& to, const QString& mediaId,
                        Media::MediaError error);
    void sendMediaList(const QString& from, const QString& to, const MediaListModel* list);

    // The list message's object, built alone.
    static QJsonObject mediaListMessage(const QString& from, const QString& to, const MediaListModel* list);

Q_SIGNALS:
    // The items live only while the signal is emitted: connect directly.
    void mediaListReceivedSignal(QList<nuvel::media::MediaPtr> mediaList);
    // The receiver of the signal owns media.
    void addMediaReceivedSignal(QString reqId, QString fromUUID, QString from, QString to,
                                nuvel::media::MediaPtr media);
    void backMediaReceivedSignal(QString from, QString mediaId);
    void cancelDownloadReceivedSignal(QString from, QString mediaId);
    void cancelMediaReceivedSignal(QString from, QString mediaId);
    void downloadMediaReceivedSignal(QString from, QString mediaId);
    void forwardMediaReceivedSignal(QString from, QString mediaId);
    void mediaAddedReceivedSignal(QString mediaId);
    void mediaErrorReceivedSignal(QString mediaId, nuvel::media::Media::MediaError mediaError);
    void muteMediaReceivedSignal(QString from, QString mediaId, bool mute);
    void pauseMediaReceivedSignal(QString from, QString mediaId);
    void playMediaReceivedSignal(QString from, QString mediaId);
    void removeMediaReceivedSignal(QString from, QString mediaId);
    void stopMediaReceivedSignal(QString from, QString mediaId);

protected:
    void mediaListReceived(const QJsonObject& message) override;
    void addMediaReceived(const QJsonObject& message) override;
    void backMediaReceived(const QJsonObject& message) override;
    void cancelDownloadReceived(const QJsonObject& message) override;
    void cancelMediaReceived(const QJsonObject& message) override;
    void downloadMediaReceived(const QJsonObject& message) override;
    void forwardMediaReceived(const QJsonObject& message) override;
    void mediaAddedReceived(const QJsonObject& message) override;
    void mediaErrorReceived(const QJsonObject& message) override;
    void muteMediaReceived(const QJsonObject& message) override;
    void pauseMediaReceived(const QJsonObject& message) override;
    void playMediaReceived(const QJsonObject& message) override;
    void removeMediaReceived(const QJsonObject& message) override;
    void stopMediaReceived(const QJsonObject& message) override;

private:
    using Command = void (MediaListSignaling::*)(QString, QString);
    void emitCommand(const QJsonObject& message, Command signal);
};

} // namespace nuvel::media

#pragma once

#include "app/system/linuxapihelper.h"
#include "media/filesender.h"
#include "meeting/burstloggate.h"
#include "meeting/datachannelmessage.h"
#include "meeting/session.h"
#include "rtc/call.h"

#include <QByteArray>
#include <QPointer>
#include <QJsonObject>
#include <QPoint>
#include <QSet>
#include <QSharedPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace nuvel {

class WebRTCSignaling;
namespace media {
class MediaManager;
}

// The session of a client that reaches the receiver over WebRTC (web, desktop
// and mobile applications): answers the client's call-up, follows the call's
// state, shows its tracks, relays files and carries input records both ways.
// Input from the client reaches the receiver's own desktop only while the
// meeting's gate allows it (its presenter, with its screen shown). A file the client offers is taken only as an upload it
// announced to the media list. GUI thread only.
class WebRTCSession : public Session, public media::FileSender
{
    Q_OBJECT
public:
    // A call still not Disconnected this long after close is closed by the facade.
    static constexpr int kCloseTimeoutMs = 5000;

    WebRTCSession(const QJsonObject& node, QObject* parent = nullptr);
    ~WebRTCSession() override;

    void init() override;
    void makingPresenter() override;
    void stopPresenter() override;
    void enableTrack(const QString& label, const bool& enable) override;
    void enableScreenTrack(const bool& enable) override;
    void enableCameraTrack(const bool& enable) override;
    void enableAudioTrack(const bool& enable) override;
    void wantViewPresenter(const bool& view) override;
    void mutePlayer(const bool& mute) override;
    void close() override;
    bool screenShown() const override;

    Q_INVOKABLE void setScaledSize(QSize scaledSize);
    Q_INVOKABLE void setScreenSize(QSize screenSize);
    Q_INVOKABLE void sendFileEvent(QUrl filePath, QString fileId) override;
    Q_INVOKABLE void cancelSendFile(QUuid fileId) override;
    // The media list whose uploads the client's file offers must match.
    void setMediaList(media::MediaManager* mediaList);
    Q_INVOKABLE void sendMouseEvent(bool accepted, int button, int buttons, int modifiers, bool wasHeld, int x, int y);
    Q_INVOKABLE void sendWheelEvent(bool accepted, QPoint angleDelta, int buttons, int modifiers, QPoint pixelDelta,
                                    int x, int y);
    Q_INVOKABLE void sendKeyboardPressEvent(QString key, uint modifiers, bool isUnicode);
    Q_INVOKABLE void sendKeyboardReleaseEvent(QString key, uint modifiers, bool isUnicode);
    Q_INVOKABLE void sendKeyboardTextEvent(QString key);
    Q_INVOKABLE void sendQtKeyboardPressEvent(Qt::Key key, uint modifiers);
    Q_INVOKABLE void sendQtKeyboardReleaseEvent(Qt::Key key, uint modifiers);

    QSharedPointer<qvrtc::Call> call() const { return m_call; }
    WebRTCSignaling* signaling() const { return m_signaling; }

public Q_SLOTS:
    void notifyShapeAdded(const ShapeModel* shape, double scaleX, double scaleY) override;

    virtual void onCallStateChanged();
    virtual void onCallUpReceived(QUuid callId);
    void onRemoteReportCompleted(QString descriptor, QString report);
    void onLocalTrackAdded(QString id);
    void onLocalTrackRemoved(QString id);
    void onLocalReportCompleted(QString descriptor, QString report);
    void onRemoteTrackAdded(QString id);
    void onRemoteTrackRemoved(QString id);
    void onSendFileReceived(QUuid callId, QUuid fileId);
    void onDataChannelRawData(QByteArray data);

Q_SIGNALS:
    void remoteTrackAdded(QString id);
    void remoteTrackRemoved(QString id);
    void remoteReportCompleted(QString clientUid, QString descriptor, QString report);
    void stopPresenter(QString clientUid);
    void dataChannelRequestRejected(QString id);
    void peerDataChannelOpened(int peerId, QString label, QString uid);
    void peerDataChannelClosed(int peerId, QString label, QString uid);
    void dataChannelMessage(QString data);
    void dataChannelError(qvrtc::Call::DataChannelError error);
    void sendFileCompleted(QUuid fileId);
    void sendFileProgress(QUuid fileId, uint sentBytes, uint totalBytes);
    void sendFileCanceled(QUuid fileId);
    void sendFileRejected(QUuid fileId);
    void receiveFileCompleted(QUuid fileId);
    void receiveFileProgress(QUuid fileId, uint sentBytes, uint totalBytes, QString fileName);
    void receiveFileCanceled(QUuid fileId);

protected:
    void _initCall(const QUuid& callId);
    // Forgets the call (its signals no longer reach the session) and lets go
    // of the client's held input.
    void dropCall();

private:
    // The track description of a label of the track table.
    static std::optional<qvrtc::TrackConfig> trackFor(const QString& label);
    void _sendKeyboardEvent(const DataChannelKeyboardEventType& type, const unsigned int& key,
                            const unsigned int& modifiers, bool isUnicode);
    void _sendCreatePenEvent(const ShapeModel* shape);
    void sendRecord(const QByteArray& record, const char* signature);
    void injectRecord(const DataChannelRecord& record);
    void receivePen(const DataChannelPenEvent& record);
    void onCloseTimeout();

    QSharedPointer<qvrtc::Call> m_call;
    QPointer<media::MediaManager> m_mediaList;
    WebRTCSignaling* m_signaling = nullptr; // owned, deleted by the destructor
    QSize m_screenSize {-1, -1};
    QSize m_scaledSize {-1, -1};
    LinuxAPIHelper::RemoteInputState m_input;
    QSet<QString> m_remoteTracks; // shown now
    QTimer m_closeTimer;
    BurstLogGate m_notPresenterLog;
    BurstLogGate m_badRecordLog;
};

} // namespace nuvel

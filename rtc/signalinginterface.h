#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>

namespace qvrtc {

// The only channel through which a call talks to its remote party. One object
// serves every call of a session: each operation and signal carries the call
// id, and a call drops signals that carry another one.
class SignalingInterface : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~SignalingInterface() override = default;

    virtual void sendIce(const QUuid& callId, const int& mlineIndex, const QString& mid,
                         const QString& candidate) = 0;
    virtual void sendSdp(const QUuid& callId, const QString& type, const QString& sdp) = 0;
    virtual void callUp(const QUuid& callId) = 0;
    virtual void hangUp(const QUuid& callId) = 0;
    virtual void acceptCall(const QUuid& callId) = 0;
    virtual void trackUuid(const QUuid& callId, const QString& trackId, const QString& uuid,
                           const QString& mediaStreamId) = 0;
    virtual void sendFile(const QUuid& callId, const QUuid& fileId) = 0;
    virtual void acceptFile(const QUuid& callId, const QUuid& fileId) = 0;
    virtual void rejectFile(const QUuid& callId, const QUuid& fileId) = 0;
    virtual void cancelSendFile(const QUuid& callId, const QUuid& fileId) = 0;
    virtual void cancelReceiveFile(const QUuid& callId, const QUuid& fileId) = 0;
    // Hands a ready message to the transport unchanged.
    virtual void sendMessage(const QJsonObject& message) = 0;

Q_SIGNALS:
    void iceReceived(QUuid callId, int sdpMLineIndex, QString sdpMid, QString ice);
    void sdpReceived(QUuid callId, QString type, QString sdp);
    void callUpReceived(QUuid callId);
    void hangUpReceived(QUuid callId);
    void acceptCallReceived(QUuid callId);
    void trackUuidReceived(QUuid callId, QString id, QString uuid, QString mediaStreamId);
    void sendFileReceived(QUuid callId, QUuid fileId);
    void acceptFileReceived(QUuid callId, QUuid fileId);
    void rejectFileReceived(QUuid callId, QUuid fileId);
    void cancelSendFileReceived(QUuid callId, QUuid fileId);
    void cancelReceiveFileReceived(QUuid callId, QUuid fileId);
};

} // namespace qvrtc

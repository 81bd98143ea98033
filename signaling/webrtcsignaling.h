#pragma once

#include "rtc/signalinginterface.h"
#include "signaling/signalinginterface.h"

#include <QJsonObject>
#include <QMetaObject>
#include <QString>

namespace nuvel {

class QvrtcSignalingImpl;

// The signalling of one WebRTC client: received call and file messages of that
// client become signals of its call signalling interface, and the interface's
// outgoing messages are addressed to the client and sent.
class WebRTCSignaling : public SignalingInterface
{
    Q_OBJECT
public:
    WebRTCSignaling(const QString& uid, QObject* parent = nullptr);
    ~WebRTCSignaling() override;

    QvrtcSignalingImpl* qvrtcSignaling() const { return m_qvrtcSignaling; }

public Q_SLOTS:
    void onSendMessage(const QJsonObject& message);

protected:
    void negotiateReceived(const QJsonObject& message) override;
    void callUpReceived(const QJsonObject& message) override;
    void acceptCallReceived(const QJsonObject& message) override;
    void hangUpReceived(const QJsonObject& message) override;
    void trackUuidReceived(const QJsonObject& message) override;
    void sendFileReceived(const QJsonObject& message) override;
    void acceptFileReceived(const QJsonObject& message) override;
    void cancelSendFileReceived(const QJsonObject& message) override;
    void cancelReceiveFileReceived(const QJsonObject& message) override;
    void rejectFileReceived(const QJsonObject& message) override;

private:
    bool isForMe(const QString& source, const QString& dest) const;
    // Null-object and addressee checks shared by every handler; the warning
    // names the calling handler.
    bool accept(const QJsonObject& message, const char* handler) const;
    using FileSignal = void (qvrtc::SignalingInterface::*)(QUuid, QUuid);
    void raiseFileSignal(const QJsonObject& message, FileSignal signal, const char* handler);
    using CallSignal = void (qvrtc::SignalingInterface::*)(QUuid);
    void raiseCallSignal(const QJsonObject& message, CallSignal signal, const char* handler);

    QString peerUid;
    QvrtcSignalingImpl* m_qvrtcSignaling = nullptr;
    QMetaObject::Connection sendConnection;
};

} // namespace nuvel

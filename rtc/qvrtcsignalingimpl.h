/*
 * Declares the signalling side of a call that speaks JSON: the overrides take typed ids and texts,
 * and their results leave through one signal. An owner connects to that signal before the first
 * operation, as a message emitted with no receiver is lost.
 */
#pragma once

#include "rtc/signalinginterface.h"

namespace nuvel {

// Turns a call's signalling operations into JSON messages ("subject", "callId"
// and the operation's keys). The owner adds the addressing and sends them.
class QvrtcSignalingImpl : public qvrtc::SignalingInterface
{
    Q_OBJECT
public:
    using qvrtc::SignalingInterface::SignalingInterface;

    // Index and mid both name the candidate's media section, by position and by identifier.
    void sendIce(const QUuid& callId, const int& mlineIndex, const QString& mid,
                 const QString& candidate) override;
    void sendSdp(const QUuid& callId, const QString& type, const QString& sdp) override;
    void callUp(const QUuid& callId) override;
    void hangUp(const QUuid& callId) override;
    void acceptCall(const QUuid& callId) override;
    void trackUuid(const QUuid& callId, const QString& trackId, const QString& uuid,
                   const QString& mediaStreamId) override;
    void sendFile(const QUuid& callId, const QUuid& fileId) override;
    void acceptFile(const QUuid& callId, const QUuid& fileId) override;
    void rejectFile(const QUuid& callId, const QUuid& fileId) override;
    void cancelSendFile(const QUuid& callId, const QUuid& fileId) override;
    void cancelReceiveFile(const QUuid& callId, const QUuid& fileId) override;
    void sendMessage(const QJsonObject& message) override;

Q_SIGNALS:
    // The single way out for the overrides above; it carries no result back to them.
    void send(QJsonObject message);

private:
    // Common body of the five file operations.
    void emitFileMessage(const char* subject, const QUuid& callId, const QUuid& fileId);
};

} // namespace nuvel

/*
 * Builds the JSON messages of a call's signalling and hands them to the owner through the send
 * signal; nothing is transmitted here. The methods for one operation start from callMessage, which
 * sets the subject and the call id, then insert the operation's own keys and emit. The object
 * keeps no state between calls, so the order on the wire is the order in which the methods are
 * called.
 */
#include "rtc/qvrtcsignalingimpl.h"

#include "signaling/signalingvocabulary.h"

namespace nuvel {

namespace Key = signaling::Key;
namespace Subject = signaling::Subject;

namespace {

// Clients write ids without braces.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// The subject and call id are enough for callUp, hangUp and acceptCall; the others insert more
// keys into the result. subject is read as Latin-1.
QJsonObject callMessage(const char* subject, const QUuid& callId)
{
    return {{Key::Subject, QString::fromLatin1(subject)}, {Key::CallId, idText(callId)}};
}

} // namespace

// Shares its subject with sendSdp, so a receiver tells the two apart by the type key. The mid
// travels under Key::Id and the m= line index under Key::Label.
void QvrtcSignalingImpl::sendIce(const QUuid& callId, const int& mlineIndex, const QString& mid,
                                 const QString& candidate)
{
    QJsonObject message = callMessage(Subject::Negotiating, callId);
    message.insert(Key::Type, QString::fromLatin1(signaling::Value::NegotiationCandidate));
    message.insert(Key::Id, mid);
    message.insert(Key::Label, mlineIndex);
    message.insert(Key::Candidate, candidate);
    Q_EMIT send(message);
}

void QvrtcSignalingImpl::sendSdp(const QUuid& callId, const QString& type, const QString& sdp)
{
    QJsonObject message = callMessage(Subject::Negotiating, callId);
    message.insert(Key::Type, type);
    message.insert(Key::Sdp, sdp);
    Q_EMIT send(message);
}

void QvrtcSignalingImpl::callUp(const QUuid& callId)
{
    Q_EMIT send(callMessage(Subject::CallUp, callId));
}

void QvrtcSignalingImpl::hangUp(const QUuid& callId)
{
    Q_EMIT send(callMessage(Subject::HangUp, callId));
}

void QvrtcSignalingImpl::acceptCall(const QUuid& callId)
{
    Q_EMIT send(callMessage(Subject::AcceptCall, callId));
}

// Unlike the call id, trackId and uuid are strings written as given, so braces in them are kept.
void QvrtcSignalingImpl::trackUuid(const QUuid& callId, const QString& trackId, const QString& uuid,
                                   const QString& mediaStreamId)
{
    QJsonObject message = callMessage(Subject::TrackUuid, callId);
    message.insert(Key::TrackId, trackId);
    message.insert(Key::Uuid, uuid);
    message.insert(Key::MediaStreamId, mediaStreamId);
    Q_EMIT send(message);
}

// The five file operations differ in their subject alone; a key added here reaches all of them.
void QvrtcSignalingImpl::emitFileMessage(const char* subject, const QUuid& callId, const QUuid& fileId)
{
    QJsonObject message = callMessage(subject, callId);
    message.insert(Key::FileId, idText(fileId));
    Q_EMIT send(message);
}

void QvrtcSignalingImpl::sendFile(const QUuid& callId, const QUuid& fileId)
{
    emitFileMessage(Subject::SendFile, callId, fileId);
}

void QvrtcSignalingImpl::acceptFile(const QUuid& callId, const QUuid& fileId)
{
    emitFileMessage(Subject::AcceptFile, callId, fileId);
}

void QvrtcSignalingImpl::rejectFile(const QUuid& callId, const QUuid& fileId)
{
    emitFileMessage(Subject::RejectFile, callId, fileId);
}

void QvrtcSignalingImpl::cancelSendFile(const QUuid& callId, const QUuid& fileId)
{
    emitFileMessage(Subject::CancelSendFile, callId, fileId);
}

void QvrtcSignalingImpl::cancelReceiveFile(const QUuid& callId, const QUuid& fileId)
{
    emitFileMessage(Subject::CancelReceiveFile, callId, fileId);
}

// Passes the object on unchanged: no subject or call id is added, so the caller supplies what the
// receiver needs.
void QvrtcSignalingImpl::sendMessage(const QJsonObject& message)
{
    Q_EMIT send(message);
}

} // namespace nuvel

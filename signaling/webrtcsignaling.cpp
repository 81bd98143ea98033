/*
 * Bridges one remote peer's JSON messages and the signal-based call interface held in
 * m_qvrtcSignaling. Inbound handlers first pass accept(), which compares the message's addresses
 * with peerUid and receiverAddress(), and then re-emit the content as a signal on that object,
 * with ids parsed into QUuid. In the other direction, the object's send signal runs onSendMessage,
 * which writes the addresses and passes the message to the base class for sending. The connection
 * made in the constructor is cut in the destructor before the object is deleted.
 */
#include "signaling/webrtcsignaling.h"

#include "rtc/logredaction.h"
#include "rtc/qvrtcsignalingimpl.h"
#include "signaling/messagefields.h"
#include "signaling/signalingvocabulary.h"

#include <QDebug>
#include <QJsonDocument>
#include <QUuid>

namespace nuvel {

namespace Key = signaling::Key;
namespace Value = signaling::Value;

namespace {

// QUuid reads the braced and the unbraced form; anything else is the null id.
QUuid id(const QJsonObject& message, const char* key)
{
    // A malformed or missing id is not rejected here or in the handlers: it travels on as the null
    // QUuid, so the slots connected to the signals are the ones to judge it.
    return QUuid::fromString(signaling::textField(message, key));
}

// An unknown negotiation is logged whole; the ICE password of an SDP in it is
// a short-term secret and stays out of the log.
QString loggable(const QJsonObject& message)
{
    return qvrtc::LogRedaction::maskIcePasswords(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

} // namespace

WebRTCSignaling::WebRTCSignaling(const QString& uid, QObject* parent)
    : SignalingInterface(parent)
    , peerUid(uid)
{
    // Parented to this object, yet deleted by hand in the destructor. Deleting a QObject removes
    // it from its parent's children, so it is not deleted twice.
    m_qvrtcSignaling = new QvrtcSignalingImpl(this);
    sendConnection = connect(m_qvrtcSignaling, &QvrtcSignalingImpl::send, this, &WebRTCSignaling::onSendMessage);
}

WebRTCSignaling::~WebRTCSignaling()
{
    // Cut before the delete, so that a send emitted while the implementation is torn down does not
    // reach onSendMessage.
    disconnect(sendConnection);
    delete m_qvrtcSignaling;
    m_qvrtcSignaling = nullptr;
    peerUid.clear();
}

bool WebRTCSignaling::isForMe(const QString& source, const QString& dest) const
{
    // Both ends must match exactly: a message from the peer to somebody else fails, and so does a
    // message to this receiver from another uid.
    return source == peerUid && dest == receiverAddress();
}

bool WebRTCSignaling::accept(const QJsonObject& message, const char* handler) const
{
    if (!m_qvrtcSignaling) {
        qWarning().noquote() << handler << "QvrtcSignaling is null";
        return false;
    }
    if (!isForMe(signaling::textField(message, Key::Source), signaling::textField(message, Key::Dest))) {
        qWarning().noquote() << handler << "The message is not for me";
        return false;
    }
    return true;
}

void WebRTCSignaling::negotiateReceived(const QJsonObject& message)
{
    if (!accept(message, Q_FUNC_INFO))
        return;
    const QString type = signaling::textField(message, Key::Type);
    const QUuid callId = id(message, Key::CallId);
    if (type == QLatin1String(Value::NegotiationCandidate)) {
        // The label is the media line index. toInt(0) yields 0 when it is missing, and also when
        // it arrives as text such as "1".
        Q_EMIT m_qvrtcSignaling->iceReceived(callId, message.value(QLatin1String(Key::Label)).toInt(0),
                                             signaling::textField(message, Key::Id), signaling::textField(message, Key::Candidate));
    } else if (type == QLatin1String(Value::NegotiationOffer) || type == QLatin1String(Value::NegotiationAnswer)) {
        // Offer and answer share one signal; the type string passed along tells them apart.
        Q_EMIT m_qvrtcSignaling->sdpReceived(callId, type, signaling::textField(message, Key::Sdp));
    } else {
        qWarning().noquote() << Q_FUNC_INFO << "Negotiation not implemented:" << loggable(message);
    }
}

void WebRTCSignaling::raiseCallSignal(const QJsonObject& message, CallSignal signal, const char* handler)
{
    if (!accept(message, handler))
        return;
    // Q_EMIT expands to nothing, so this is a plain call through the member pointer that the
    // handler chose.
    Q_EMIT(m_qvrtcSignaling->*signal)(id(message, Key::CallId));
}

void WebRTCSignaling::raiseFileSignal(const QJsonObject& message, FileSignal signal, const char* handler)
{
    // File messages get the same addressee check as calls: nobody else may
    // accept, reject or cancel this client's transfers.
    if (!accept(message, handler))
        return;
    Q_EMIT(m_qvrtcSignaling->*signal)(id(message, Key::CallId), id(message, Key::FileId));
}

void WebRTCSignaling::callUpReceived(const QJsonObject& message)
{
    // The qualified name selects the signal of the rtc interface, not this handler of the same
    // name. Q_FUNC_INFO is expanded here so that a warning names this handler and not the shared
    // helper.
    raiseCallSignal(message, &qvrtc::SignalingInterface::callUpReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::acceptCallReceived(const QJsonObject& message)
{
    raiseCallSignal(message, &qvrtc::SignalingInterface::acceptCallReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::hangUpReceived(const QJsonObject& message)
{
    raiseCallSignal(message, &qvrtc::SignalingInterface::hangUpReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::trackUuidReceived(const QJsonObject& message)
{
    if (!accept(message, Q_FUNC_INFO))
        return;
    Q_EMIT m_qvrtcSignaling->trackUuidReceived(id(message, Key::CallId), signaling::textField(message, Key::TrackId),
                                               signaling::textField(message, Key::Uuid), signaling::textField(message, Key::MediaStreamId));
}

void WebRTCSignaling::sendFileReceived(const QJsonObject& message)
{
    raiseFileSignal(message, &qvrtc::SignalingInterface::sendFileReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::acceptFileReceived(const QJsonObject& message)
{
    raiseFileSignal(message, &qvrtc::SignalingInterface::acceptFileReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::cancelSendFileReceived(const QJsonObject& message)
{
    raiseFileSignal(message, &qvrtc::SignalingInterface::cancelSendFileReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::cancelReceiveFileReceived(const QJsonObject& message)
{
    raiseFileSignal(message, &qvrtc::SignalingInterface::cancelReceiveFileReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::rejectFileReceived(const QJsonObject& message)
{
    raiseFileSignal(message, &qvrtc::SignalingInterface::rejectFileReceived, Q_FUNC_INFO);
}

void WebRTCSignaling::onSendMessage(const QJsonObject& message)
{
    QJsonObject addressed = message;
    const QString receiver = receiverAddress();
    // insert() replaces existing values, so addresses already in the message do not survive. Two
    // pairs are written because isForMe compares Source and Dest, while the XMPP senders route by
    // To and From.
    addressed.insert(Key::Source, receiver);
    addressed.insert(Key::Dest, peerUid);
    addressed.insert(Key::From, receiver);
    addressed.insert(Key::To, peerUid);
    send(addressed);
}

} // namespace nuvel

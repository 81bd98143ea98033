/*
 * Declares the session part of the signalling on top of SignalingInterface. The public calls turn
 * events of the meeting into messages, and the protected overrides turn received messages into the
 * signals below. Like its base it is used on the GUI thread, and the Session pointers it is given
 * are not kept.
 */
#pragma once

#include "signaling/signalinginterface.h"

#include <QJsonObject>
#include <QList>
#include <QSize>
#include <QString>

namespace nuvel {

class Session;

// Session-level signalling of the meeting: clients joining (cloud, local
// socket, lobby) and leaving, capability answers, and the notices about
// sessions that the receiver sends to clients.
class SessionSignaling : public SignalingInterface
{
    Q_OBJECT
public:
    explicit SessionSignaling(QObject* parent = nullptr);

    // The meeting's identifier, which the local messenger advertises.
    void setMeetingId(const QString& meetingId);
    QString meetingId() const { return m_meetingId; }

    // The pin may be empty; the message then has no pin field.
    void sessionConnected(Session* session, const QString& meetingId, const QString& pin);
    void sessionDisconnected(Session* session);
    void sendDropFromLobby(const QString& meetingId, const QString& clientJid);
    // Does nothing for AirPlay, Miracast and Google Cast sessions.
    void refuseConnection(const int& reason, Session* session);
    void sendLocalSubscription(const QJsonObject& registration, const QString& state);
    void connectedToMarquel(Session* session, const QList<Session*>& sessions, const QString& meetingUniqueId);
    // Expects the complete request as emitted by getCapabilitiesRequest, since the reply's
    // addresses are taken from it.
    void sendCapabilities(const QJsonObject& request);
    void sendActiveCamera(Session* session, bool on);
    void sendChangePresenterResponse(Session* session, bool success);
    void sendMuteMic(Session* session, bool enabled);
    void sendPresentation(Session* session, const QString& message, const QString& presentationId,
                          const QString& quality, bool shareAudio);
    // Null addresses everyone; the other calls that take a session do nothing on null.
    void sendPresentationMode(bool success, Session* session);
    void sendScreenSize(Session* origin, Session* session);
    void sendDrawingCleared(Session* origin, Session* session);

Q_SIGNALS:
    // The fourth argument carries the token from the client's credentials, whatever its name
    // suggests; the node no longer contains them.
    void userConnected(QString id, QString pin, QString branding, QString email, QJsonObject node);
    void localUserConnected(QString id, QString pin, QString branding, QJsonObject obj);
    void userDisconnected(QString id);
    // Someone other than the client itself asked for the disconnect; requester is that sender.
    void userDisconnectReceived(QString id, QString requester = QString());
    void clearWhiteboard(QString id, QString from);
    void screenEnabled(QString id, bool enable);
    void cameraEnabled(QString id, bool enable);
    void screenSize(QString id, QSize screenSize);
    void presentationMessage(QString id, QString message, QString meetingId);
    void socketDisconnected();
    void getCapabilitiesRequest(QJsonObject message);
    void clientInfo(QString id, QJsonObject message);
    // Works as a request to the local messenger: connectToMessenger() connects it, so an emission
    // before that reaches no messenger.
    void publishMarquelService();
    void lobbyUserConnected(QString id, QJsonObject node);
    void lobbyUserExited(QString uid);
    void lobbyUserDropped(QString uid);

protected:
    // The overrides are protected because the base class calls them, through its table of
    // subjects.
    void connectToMessenger() override;
    void connectReceived(const QJsonObject& message) override;
    void disconnectReceived(const QJsonObject& message) override;
    void screenSizeReceived(const QJsonObject& message) override;
    void localSubscriptionReceived(const QJsonObject& message) override;
    void lobbyJoinedReceived(const QJsonObject& message) override;
    void lobbyExitedReceived(const QJsonObject& message) override;
    void droppedFromLobbyReceived(const QJsonObject& message) override;
    void getCapabilitiesReceived(const QJsonObject& message) override;
    void clientInfoReceived(const QJsonObject& message) override;
    void presentationReceived(const QJsonObject& message) override;
    void muteScreenReceived(const QJsonObject& message) override;
    void activeCameraReceived(const QJsonObject& message) override;
    void drawingClearedReceived(const QJsonObject& message) override;

private:
    // Empty until setMeetingId(). The messenger gets its own copy through a queued call, so this
    // one stays on the GUI thread.
    QString m_meetingId;
};

} // namespace nuvel

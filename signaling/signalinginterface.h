#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include "signaling/xmppmessenger.h"

#include <functional>

class MessengerInterface;

namespace nuvel {

// Base of every signalling object. The first one starts the signalling
// thread; each one, once the messenger exists, takes every received message
// and calls the handler of its subject. The handlers here do nothing: a
// subclass overrides the subjects it acts on, and every live object sees every
// message, so a handler that is only for its own client checks that itself.
// Lives, and is used only, on the GUI thread.
class SignalingInterface : public QObject
{
    Q_OBJECT
public:
    explicit SignalingInterface(QObject* parent = nullptr);
    ~SignalingInterface() override;

    // Hands the message to the messenger (queued). False, and the message is
    // lost, while this object is not attached to a running messenger.
    bool send(const QJsonObject& message);

    // The receiver's own address for "from" and "source".
    QString receiverAddress() const;

    // Lets the messenger broadcast to "all" unless the lobby mode is set; kept
    // until the next call. Process-wide: there is one messenger.
    void applyCloudConnectionSetting();

public Q_SLOTS:
    // Attaches this object to the messenger; runs once, when the thread reports
    // initialized() or at construction when it is already ready.
    void onSignalingCreated();
    void onReceivedMessage(const QJsonValue& message);

    virtual void onLoginFailed() {}
    virtual void onConnected() {}
    virtual void onDisconnected() {}
    virtual void onSignalingError(const XMPPMessenger::XMPPErrorCode& errorCode) { Q_UNUSED(errorCode) }

Q_SIGNALS:
    void meetingCreated(QString meetingId, QString meetingUuid, QString mucJid, QString branding,
                        int lobbySize);
    // Connected, queued, to the messenger's send.
    void sendMessage(QJsonValue message);
    void loginFail();
    void disconnected();

protected:
    // Called once after attaching, for a subclass to wire its own signals; from
    // the event loop when the object was attached during construction.
    virtual void connectToMessenger() {}
    // Runs a call that hands work to the messenger once connectToMessenger()
    // has run: at once when it has, else later, in the order of the calls.
    void whenWired(std::function<void()> call);

    // One handler per subject; each gets the whole message.
    virtual void connectReceived(const QJsonObject&) {}
    virtual void disconnectReceived(const QJsonObject&) {}
    virtual void screenSizeReceived(const QJsonObject&) {}
    virtual void connectedToMarquelReceived(const QJsonObject&) {}
    virtual void connectionRefusedReceived(const QJsonObject&) {}
    virtual void negotiateReceived(const QJsonObject&) {}
    virtual void callUpReceived(const QJsonObject&) {}
    virtual void acceptCallReceived(const QJsonObject&) {}
    virtual void hangUpReceived(const QJsonObject&) {}
    virtual void trackUuidReceived(const QJsonObject&) {}
    virtual void sendFileReceived(const QJsonObject&) {}
    virtual void acceptFileReceived(const QJsonObject&) {}
    virtual void cancelSendFileReceived(const QJsonObject&) {}
    virtual void cancelReceiveFileReceived(const QJsonObject&) {}
    virtual void rejectFileReceived(const QJsonObject&) {}
    virtual void clientDisconnectReceived(const QJsonObject&) {}
    virtual void receiverDisconnectReceived(const QJsonObject&) {}
    virtual void localSubscriptionReceived(const QJsonObject&) {}
    virtual void activeDisplayReceived(const QJsonObject&) {}
    virtual void activeDisplayUpdateReceived(const QJsonObject&) {}
    virtual void viewActiveDisplayReceived(const QJsonObject&) {}
    virtual void activeDisplayChangeReceived(const QJsonObject&) {}
    virtual void cameraStatusReceived(const QJsonObject&) {}
    virtual void setTeacherReceived(const QJsonObject&) {}
    virtual void setConnectionStatusReceived(const QJsonObject&) {}
    virtual void lobbyJoinedReceived(const QJsonObject&) {}
    virtual void lobbyExitedReceived(const QJsonObject&) {}
    virtual void droppedFromLobbyReceived(const QJsonObject&) {}
    virtual void getCapabilitiesReceived(const QJsonObject&) {}
    virtual void clientInfoReceived(const QJsonObject&) {}
    virtual void presentationReceived(const QJsonObject&) {}
    virtual void muteScreenReceived(const QJsonObject&) {}
    virtual void muteMicReceived(const QJsonObject&) {}
    virtual void activeCameraReceived(const QJsonObject&) {}
    virtual void shareFileReceived(const QJsonObject&) {}
    virtual void requestFileReceived(const QJsonObject&) {}
    virtual void fileRefusedReceived(const QJsonObject&) {}
    virtual void fileDownloadedReceived(const QJsonObject&) {}
    virtual void enableFileSharingReceived(const QJsonObject&) {}
    virtual void disableFileSharingReceived(const QJsonObject&) {}
    virtual void shareFileCancelReceived(const QJsonObject&) {}
    virtual void airplayRotateReceived(const QJsonObject&) {}
    virtual void drawingClearedReceived(const QJsonObject&) {}
    virtual void mediaListReceived(const QJsonObject&) {}
    virtual void addMediaReceived(const QJsonObject&) {}
    virtual void backMediaReceived(const QJsonObject&) {}
    virtual void cancelDownloadReceived(const QJsonObject&) {}
    virtual void cancelMediaReceived(const QJsonObject&) {}
    virtual void downloadMediaReceived(const QJsonObject&) {}
    virtual void forwardMediaReceived(const QJsonObject&) {}
    virtual void mediaAddedReceived(const QJsonObject&) {}
    virtual void mediaErrorReceived(const QJsonObject&) {}
    virtual void muteMediaReceived(const QJsonObject&) {}
    virtual void pauseMediaReceived(const QJsonObject&) {}
    virtual void playMediaReceived(const QJsonObject&) {}
    virtual void removeMediaReceived(const QJsonObject&) {}
    virtual void stopMediaReceived(const QJsonObject&) {}
    virtual void briscaRebootCommandReceived(const QJsonObject&) {}
    virtual void briscaForceUpdateCommandReceived(const QJsonObject&) {}
    virtual void briscaGetDeviceInfoCommandReceived(const QJsonObject&) {}
    virtual void briscaSetDeviceInfoCommandReceived(const QJsonObject&) {}
    virtual void briscaAddDeviceRequestCommandReceived(const QJsonObject&) {}
    virtual void briscaAddDeviceConfirmationCommandReceived(const QJsonObject&) {}

    // The process-wide messenger; null until attached, and again once the
    // signalling thread has ended. Lives on the signalling thread: use it only
    // through queued connections.
    QPointer<MessengerInterface> messenger;

private:
    using Handler = void (SignalingInterface::*)(const QJsonObject&);
    static const QMap<QString, Handler>& subjectHandlers();
    // Connects to the thread and the messenger; true when it did so now.
    bool attach();
    // connectToMessenger(), then the calls kept until now.
    void wire();

    QMap<QString, Handler> signalingFunctions;
    bool attached = false;
    bool wired = false;
    // Calls made before wire(), bounded: the messenger may never come.
    QVector<std::function<void()>> untilWired;
    bool untilWiredFullLogged = false;
};

} // namespace nuvel

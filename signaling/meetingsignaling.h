/*
 * Declares a signalling object with two sets of signals: some report meeting events to the rest of
 * the program, the others carry requests to the messenger. Callers use the plain methods, which
 * emit the request signals or send JSON messages, and the protected overrides handle what comes
 * in. Requests depend on connectToMessenger having linked the signals to the messenger's slots.
 */
#pragma once

#include "signaling/signalinginterface.h"

#include <QJsonObject>
#include <QString>

namespace nuvel {

// The meeting's control line to the messenger and its meeting-level messages:
// presenter, teacher and connection status.
class MeetingSignaling : public SignalingInterface
{
    Q_OBJECT
public:
    explicit MeetingSignaling(QObject* parent = nullptr);

    void initSignaling(bool localConnection, bool lobby);
    void terminateMeeting(const QString& meetingId);
    // True while the meeting runs without the cloud.
    bool localConnection() const;
    void updatePresence(const QString& versionTag, const QString& status, const QString& receiverPlatform,
                        int attendantsConnected);

    // from names the client whose camera changed and is used as both sender and source.
    void sendCameraStatus(const QString& from, bool on);
    void sendConnectionStatus(const QString& target, int status, const QString& to);
    void sendActiveDisplay(const QString& target, const QString& name, const QString& to);
    void sendTeacherStatus(const QString& target, int teacher, const QString& to);
    void sendActiveDisplayUpdate(const QString& target, const QString& name, const QString& to);

    // The parameters of a new meeting as handed to the messenger.
    static QJsonObject meetingParameters(bool lobby);

public Q_SLOTS:
    void onLoginFailed() override;
    void onDisconnected() override;
    void onSignalingError(const XMPPMessenger::XMPPErrorCode& errorCode) override;

Q_SIGNALS:
    void meetingTerminated(QString meeting);
    // doFallback is false when the configured credentials were refused; the other failures emitted
    // by this class pass true.
    void meetingFailed(QString message, bool doFallback = true);
    // enable false withdraws the presenter; target may then be empty.
    void presenterSet(QString target, QString requester, bool enable);
    void viewPresenter(QString uuid, bool view);
    void teacherChanged(QString target, int teacher);
    void setConnectionStatusMessageReceived(QString target, int status);
    // From here to sessionRemovedFromMeeting the signals are requests that connectToMessenger
    // links to the messenger's slots. A new request needs a connection there too, or it reaches
    // nobody.
    void initLocalServer(bool localConnection, QJsonObject params);
    void terminate(QString id);
    void logout();
    void setPresenceAttributes(QString versionTag, QString status, QString receiverPlatform,
                               int attendantsConnected = 0);
    void sessionRemovedFromMeeting(QString uid);
    void whiteboardCleared();

protected:
    void connectToMessenger() override;
    void activeDisplayReceived(const QJsonObject& message) override;
    void activeDisplayChangeReceived(const QJsonObject& message) override;
    void viewActiveDisplayReceived(const QJsonObject& message) override;
    void setTeacherReceived(const QJsonObject& message) override;
    void setConnectionStatusReceived(const QJsonObject& message) override;
};

} // namespace nuvel

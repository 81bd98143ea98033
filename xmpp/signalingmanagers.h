/*
 * Declares the QObject classes that let other code receive parsed signalling messages by
 * connecting to a signal. A stanza enters a manager through handleStanza, and the signal delivers
 * the resulting object to the connected slots. The classes add no data members, so they remember
 * nothing about earlier messages. Connections must exist before the stanza is handled, since Qt
 * does not keep a signal for receivers that connect later. The last two classes have the same
 * shape, but their handlers turn down every stanza.
 */
#pragma once

#include "xmpp/signalingiqs.h"

#include <QObject>

namespace xmpp::iq {

// One manager per received kind of the client-receiver signalling kinds: it takes the "iq" stanzas of its
// kind, whatever their type, and hands each on, parsed, as its one signal.

class ConnectToMeetingManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    // With override, the compiler rejects this declaration if its signature drifts from the base's
    // virtual function; without it, a changed signature would silently declare a new function that
    // calls through the base never reach.
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // Has no body in the .cpp: moc generates it, which needs Q_OBJECT in the class and this header
    // among moc's input. The type is written with its full namespace because moc records it as
    // text, and string-based SIGNAL/SLOT connections compare that text. The reference is good only
    // during the call, so a directly connected slot must copy the message to keep it.
    void connectToMeetingIqReceived(const xmpp::iq::ConnectToMeetingIq& iq);
};

class ConnectionRefusedManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void connectionRefusedIqReceived(const xmpp::iq::ConnectionRefusedIq& iq);
};

// Easily confused with ConnectToMeetingManager, but the two signals carry different types, so
// connecting by function pointer lets the compiler catch a mix-up that a string-based connection
// would show only at run time.
class ConnectedToMeetingManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void connectedToMeetingIqReceived(const xmpp::iq::ConnectedToMeetingIq& iq);
};

class ConnectToMarquelNotificationManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // If the signal is emitted outside the receiver's thread, Qt by default queues the call and
    // copies the argument, so the type must then be copyable and known to Qt's meta-type system.
    void connectToMarquelNotificationIqReceived(const xmpp::iq::ConnectToMarquelNotificationIq& iq);
};

class SetScreenSizeManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void setScreenSizeIqReceived(const xmpp::iq::SetScreenSizeIq& iq);
};

class DisconnectFromMeetingManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // Several slots may be connected; direct ones run one after the other in the order in which
    // they were connected.
    void disconnectFromMeetingIqReceived(const xmpp::iq::DisconnectFromMeetingIq& iq);
};

class SetTeacherManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // Q_SIGNALS opens a public section, so code outside the class can name the signal in a connect
    // call.
    void setTeacherIqReceived(const xmpp::iq::SetTeacherIq& iq);
};

class SetConnectionStatusManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void setConnectionStatusIqReceived(const xmpp::iq::SetConnectionStatusIq& iq);
};

// Covers BecomeActiveDisplayIq only; the response kind has its own class near the end of this
// header.
class BecomeActiveDisplayManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void becomeActiveDisplayIqReceived(const xmpp::iq::BecomeActiveDisplayIq& iq);
};

class ShowActiveDisplayManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void showActiveDisplayIqReceived(const xmpp::iq::ShowActiveDisplayIq& iq);
};

class ActiveDisplayCameraStatusManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void activeDisplayCameraStatusIqReceived(const xmpp::iq::ActiveDisplayCameraStatusIq& iq);
};

class MuteScreenManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // The message is the only argument, so any detail a slot needs has to be read from that
    // object.
    void muteScreenIqReceived(const xmpp::iq::MuteScreenIq& iq);
};

class MuteMicManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void muteMicIqReceived(const xmpp::iq::MuteMicIq& iq);
};

class CameraActivatedManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void cameraActivatedIqReceived(const xmpp::iq::CameraActivatedIq& iq);
};

class EnableFileSharingManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void enableFileSharingIqReceived(const xmpp::iq::EnableFileSharingIq& iq);
};

// Sharing a file is spread over this class and those for the response, downloaded and cancel
// kinds. None of them holds a transfer's state, so the receiver has to match up the messages
// itself.
class ShareFileManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void shareFileIqReceived(const xmpp::iq::ShareFileIq& iq);
};

class ShareFileResponseManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void shareFileResponseIqReceived(const xmpp::iq::ShareFileResponseIq& iq);
};

class ShareFileDownloadedManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void shareFileDownloadedIqReceived(const xmpp::iq::ShareFileDownloadedIq& iq);
};

class AirplayRotateManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void airplayRotateIqReceived(const xmpp::iq::AirplayRotateIq& iq);
};

class WebrtcNegotiationManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void webrtcNegotiationIqReceived(const xmpp::iq::WebrtcNegotiationIq& iq);
};

// CallUpManager, HangUpManager and AcceptCallManager check no order among themselves: a hang-up
// can be signalled even if no call-up came before it. The receiver must cope with that.
class CallUpManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void callUpIqReceived(const xmpp::iq::CallUpIq& iq);
};

class HangUpManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void hangUpIqReceived(const xmpp::iq::HangUpIq& iq);
};

class AcceptCallManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void acceptCallIqReceived(const xmpp::iq::AcceptCallIq& iq);
};

class TrackUuidManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void trackUuidIqReceived(const xmpp::iq::TrackUuidIq& iq);
};

class ClearDrawingsManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    // A slot that needs only the event may leave out the parameter, since Qt accepts slots with
    // fewer arguments than the signal.
    void clearDrawingsIqReceived(const xmpp::iq::ClearDrawingsIq& iq);
};

class ShareFileCancelManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void shareFileCancelIqReceived(const xmpp::iq::ShareFileCancelIq& iq);
};

class MediaStreamLabelManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void mediaStreamLabelIqReceived(const xmpp::iq::MediaStreamLabelIq& iq);
};

// This class and the four after it form a family apart from the ShareFile classes: they share no
// message type or signal with them.
class SendFileManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void sendFileIqReceived(const xmpp::iq::SendFileIq& iq);
};

class AcceptFileManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void acceptFileIqReceived(const xmpp::iq::AcceptFileIq& iq);
};

class RejectFileManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void rejectFileIqReceived(const xmpp::iq::RejectFileIq& iq);
};

class CancelSendFileManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void cancelSendFileIqReceived(const xmpp::iq::CancelSendFileIq& iq);
};

class CancelReceiveFileManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void cancelReceiveFileIqReceived(const xmpp::iq::CancelReceiveFileIq& iq);
};

// Looks like its neighbours, but its handler calls PresentationIq's constructor with four
// arguments, so a change to that constructor also reaches PresentationManager::handleStanza.
class PresentationManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void presentationIqReceived(const xmpp::iq::PresentationIq& iq);
};

// Independent of PresentationManager: neither class derives from the other, and connecting to one
// does not deliver the other's messages.
class PresentationModeManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void presentationModeIqReceived(const xmpp::iq::PresentationModeIq& iq);
};

// Since handleStanza returns only a bool, an answer to the request has to come from whoever
// receives the signal.
class GetCapabilitiesManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void getCapabilitiesIqReceived(const xmpp::iq::GetCapabilitiesIq& iq);
};

class ClientInfoManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void clientInfoIqReceived(const xmpp::iq::ClientInfoIq& iq);
};

// The receiver only sends this kind: the manager is never created.
class BecomeActiveDisplayResponseManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    // Returns false even for a stanza of this class's own kind.
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void becomeActiveDisplayResponseIqReceived(const xmpp::iq::BecomeActiveDisplayResponseIq& iq);
};

// The receiver only sends this kind: the manager is never created.
class ResultCapabilitiesManager : public XMPPMarquelSignalingManager
{
    Q_OBJECT
public:
    // Also a constant false. If this kind ever has to be received, connecting to the signal is not
    // enough: the body first needs an acceptStanza call like that of the other managers.
    bool handleStanza(const QDomElement& stanza) override;
Q_SIGNALS:
    void resultCapabilitiesIqReceived(const xmpp::iq::ResultCapabilitiesIq& iq);
};

} // namespace xmpp::iq

/*
 * Turns incoming stanza elements into typed Qt signals, one handler per signalling kind. A handler
 * passes form::acceptStanza the element, the test for its kind, a starting object of that kind and
 * a lambda that emits the manager's signal with the parsed result. The bool from acceptStanza goes
 * back to the caller unchanged, so these handlers add no decision of their own. The last two
 * handlers differ: they return false at once, without looking at the element or emitting. No
 * handler stores anything in its manager, so one stanza leaves no trace here for the next.
 */
#include "xmpp/signalingmanagers.h"

#include "xmpp/iqform.h"

namespace xmpp::iq {

// The pattern for the handlers below: the kind test, the starting object and the lambda's
// parameter must name the same kind, because the signal takes that one type. When the body is
// copied for a new kind, change all three together with the signal.
bool ConnectToMeetingManager::handleStanza(const QDomElement& stanza)
{
    // The test is handed over as a pointer and not called here, so acceptStanza decides when to
    // run it. The lambda captures this as a bare pointer, which holds only while the manager
    // exists; the temporary starting object lives until the return expression has been evaluated.
    return form::acceptStanza(stanza, &ConnectToMeetingIq::isConnectToMeetingIq, ConnectToMeetingIq(),
                              [this](const ConnectToMeetingIq& parsed) { Q_EMIT connectToMeetingIqReceived(parsed); });
}

// Shares neither test nor signal with ConnectedToMeetingManager, so a listener that wants both
// kinds must connect to both managers.
bool ConnectionRefusedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ConnectionRefusedIq::isConnectionRefusedIq, ConnectionRefusedIq(),
                              [this](const ConnectionRefusedIq& parsed) { Q_EMIT connectionRefusedIqReceived(parsed); });
}

bool ConnectedToMeetingManager::handleStanza(const QDomElement& stanza)
{
    // ConnectedToMeetingIq is two letters longer than ConnectToMeetingIq but a separate type, so
    // check the spelling in the test, the starting object, the lambda and the signal when editing
    // either body.
    return form::acceptStanza(stanza, &ConnectedToMeetingIq::isConnectedToMeetingIq, ConnectedToMeetingIq(),
                              [this](const ConnectedToMeetingIq& parsed) { Q_EMIT connectedToMeetingIqReceived(parsed); });
}

bool ConnectToMarquelNotificationManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ConnectToMarquelNotificationIq::isConnectToMarquelNotificationIq, ConnectToMarquelNotificationIq(),
                              [this](const ConnectToMarquelNotificationIq& parsed) { Q_EMIT connectToMarquelNotificationIqReceived(parsed); });
}

bool SetScreenSizeManager::handleStanza(const QDomElement& stanza)
{
    // The handler does not read the fields of the parsed object, so a slot sees the values just as
    // acceptStanza delivered them.
    return form::acceptStanza(stanza, &SetScreenSizeIq::isSetScreenSizeIq, SetScreenSizeIq(),
                              [this](const SetScreenSizeIq& parsed) { Q_EMIT setScreenSizeIqReceived(parsed); });
}

bool DisconnectFromMeetingManager::handleStanza(const QDomElement& stanza)
{
    // Emitting is all the lambda does; any teardown belongs to the connected slots. With a direct
    // connection they run inside the emit, before the lambda returns.
    return form::acceptStanza(stanza, &DisconnectFromMeetingIq::isDisconnectFromMeetingIq, DisconnectFromMeetingIq(),
                              [this](const DisconnectFromMeetingIq& parsed) { Q_EMIT disconnectFromMeetingIqReceived(parsed); });
}

bool SetTeacherManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &SetTeacherIq::isSetTeacherIq, SetTeacherIq(),
                              [this](const SetTeacherIq& parsed) { Q_EMIT setTeacherIqReceived(parsed); });
}

bool SetConnectionStatusManager::handleStanza(const QDomElement& stanza)
{
    // Q_EMIT expands to nothing and only marks the line for the reader; what follows is an
    // ordinary call to the function that moc generates for the signal.
    return form::acceptStanza(stanza, &SetConnectionStatusIq::isSetConnectionStatusIq, SetConnectionStatusIq(),
                              [this](const SetConnectionStatusIq& parsed) { Q_EMIT setConnectionStatusIqReceived(parsed); });
}

bool BecomeActiveDisplayManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &BecomeActiveDisplayIq::isBecomeActiveDisplayIq, BecomeActiveDisplayIq(),
                              [this](const BecomeActiveDisplayIq& parsed) { Q_EMIT becomeActiveDisplayIqReceived(parsed); });
}

bool ShowActiveDisplayManager::handleStanza(const QDomElement& stanza)
{
    // ShowActiveDisplayIq and BecomeActiveDisplayIq are tested and signalled separately, so a slot
    // for one does not cover the other.
    return form::acceptStanza(stanza, &ShowActiveDisplayIq::isShowActiveDisplayIq, ShowActiveDisplayIq(),
                              [this](const ShowActiveDisplayIq& parsed) { Q_EMIT showActiveDisplayIqReceived(parsed); });
}

bool ActiveDisplayCameraStatusManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ActiveDisplayCameraStatusIq::isActiveDisplayCameraStatusIq, ActiveDisplayCameraStatusIq(),
                              [this](const ActiveDisplayCameraStatusIq& parsed) { Q_EMIT activeDisplayCameraStatusIqReceived(parsed); });
}

bool MuteScreenManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MuteScreenIq::isMuteScreenIq, MuteScreenIq(),
                              [this](const MuteScreenIq& parsed) { Q_EMIT muteScreenIqReceived(parsed); });
}

bool MuteMicManager::handleStanza(const QDomElement& stanza)
{
    // There is no common mute signal: this lambda emits for MuteMicIq, and MuteScreenIq goes out
    // through the manager above.
    return form::acceptStanza(stanza, &MuteMicIq::isMuteMicIq, MuteMicIq(),
                              [this](const MuteMicIq& parsed) { Q_EMIT muteMicIqReceived(parsed); });
}

bool CameraActivatedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &CameraActivatedIq::isCameraActivatedIq, CameraActivatedIq(),
                              [this](const CameraActivatedIq& parsed) { Q_EMIT cameraActivatedIqReceived(parsed); });
}

bool EnableFileSharingManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &EnableFileSharingIq::isEnableFileSharingIq, EnableFileSharingIq(),
                              [this](const EnableFileSharingIq& parsed) { Q_EMIT enableFileSharingIqReceived(parsed); });
}

bool ShareFileManager::handleStanza(const QDomElement& stanza)
{
    // The handlers do not consult one another. Keeping ShareFileIq apart from the response,
    // downloaded and cancel kinds rests on their tests alone.
    return form::acceptStanza(stanza, &ShareFileIq::isShareFileIq, ShareFileIq(),
                              [this](const ShareFileIq& parsed) { Q_EMIT shareFileIqReceived(parsed); });
}

bool ShareFileResponseManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ShareFileResponseIq::isShareFileResponseIq, ShareFileResponseIq(),
                              [this](const ShareFileResponseIq& parsed) { Q_EMIT shareFileResponseIqReceived(parsed); });
}

bool ShareFileDownloadedManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ShareFileDownloadedIq::isShareFileDownloadedIq, ShareFileDownloadedIq(),
                              [this](const ShareFileDownloadedIq& parsed) { Q_EMIT shareFileDownloadedIqReceived(parsed); });
}

bool AirplayRotateManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &AirplayRotateIq::isAirplayRotateIq, AirplayRotateIq(),
                              [this](const AirplayRotateIq& parsed) { Q_EMIT airplayRotateIqReceived(parsed); });
}

bool WebrtcNegotiationManager::handleStanza(const QDomElement& stanza)
{
    // Keeps no session between calls: whatever state a negotiation needs has to live with the
    // object connected to the signal.
    return form::acceptStanza(stanza, &WebrtcNegotiationIq::isWebrtcNegotiationIq, WebrtcNegotiationIq(),
                              [this](const WebrtcNegotiationIq& parsed) { Q_EMIT webrtcNegotiationIqReceived(parsed); });
}

bool CallUpManager::handleStanza(const QDomElement& stanza)
{
    // For example, when isCallUpIq recognises the element, acceptStanza gives the parsed CallUpIq
    // to the lambda and callUpIqReceived carries it out. The signals for hanging up and accepting
    // belong to other managers and are not touched.
    return form::acceptStanza(stanza, &CallUpIq::isCallUpIq, CallUpIq(),
                              [this](const CallUpIq& parsed) { Q_EMIT callUpIqReceived(parsed); });
}

bool HangUpManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &HangUpIq::isHangUpIq, HangUpIq(),
                              [this](const HangUpIq& parsed) { Q_EMIT hangUpIqReceived(parsed); });
}

bool AcceptCallManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &AcceptCallIq::isAcceptCallIq, AcceptCallIq(),
                              [this](const AcceptCallIq& parsed) { Q_EMIT acceptCallIqReceived(parsed); });
}

bool TrackUuidManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &TrackUuidIq::isTrackUuidIq, TrackUuidIq(),
                              [this](const TrackUuidIq& parsed) { Q_EMIT trackUuidIqReceived(parsed); });
}

bool ClearDrawingsManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ClearDrawingsIq::isClearDrawingsIq, ClearDrawingsIq(),
                              [this](const ClearDrawingsIq& parsed) { Q_EMIT clearDrawingsIqReceived(parsed); });
}

bool ShareFileCancelManager::handleStanza(const QDomElement& stanza)
{
    // A cancel kind distinct from CancelSendFileIq and CancelReceiveFileIq, which have their own
    // handlers below; a slot connected here does not hear those two.
    return form::acceptStanza(stanza, &ShareFileCancelIq::isShareFileCancelIq, ShareFileCancelIq(),
                              [this](const ShareFileCancelIq& parsed) { Q_EMIT shareFileCancelIqReceived(parsed); });
}

bool MediaStreamLabelManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &MediaStreamLabelIq::isMediaStreamLabelIq, MediaStreamLabelIq(),
                              [this](const MediaStreamLabelIq& parsed) { Q_EMIT mediaStreamLabelIqReceived(parsed); });
}

bool SendFileManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &SendFileIq::isSendFileIq, SendFileIq(),
                              [this](const SendFileIq& parsed) { Q_EMIT sendFileIqReceived(parsed); });
}

bool AcceptFileManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &AcceptFileIq::isAcceptFileIq, AcceptFileIq(),
                              [this](const AcceptFileIq& parsed) { Q_EMIT acceptFileIqReceived(parsed); });
}

bool RejectFileManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &RejectFileIq::isRejectFileIq, RejectFileIq(),
                              [this](const RejectFileIq& parsed) { Q_EMIT rejectFileIqReceived(parsed); });
}

bool CancelSendFileManager::handleStanza(const QDomElement& stanza)
{
    // This body and the next differ only in Send versus Receive. The types are distinct, so a line
    // moved from one to the other has to be renamed throughout.
    return form::acceptStanza(stanza, &CancelSendFileIq::isCancelSendFileIq, CancelSendFileIq(),
                              [this](const CancelSendFileIq& parsed) { Q_EMIT cancelSendFileIqReceived(parsed); });
}

bool CancelReceiveFileManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &CancelReceiveFileIq::isCancelReceiveFileIq, CancelReceiveFileIq(),
                              [this](const CancelReceiveFileIq& parsed) { Q_EMIT cancelReceiveFileIqReceived(parsed); });
}

bool PresentationManager::handleStanza(const QDomElement& stanza)
{
    // Unlike the other calls, which use a constructor without arguments, this one builds its
    // starting object from three null strings and true. The signal carries the object that
    // acceptStanza hands to the lambda, so these arguments should not be read as the emitted
    // values.
    return form::acceptStanza(stanza, &PresentationIq::isPresentationIq, PresentationIq(QString(), QString(), QString(), true),
                              [this](const PresentationIq& parsed) { Q_EMIT presentationIqReceived(parsed); });
}

bool PresentationModeManager::handleStanza(const QDomElement& stanza)
{
    // PresentationModeIq is a type of its own and starts from its default constructor; the four
    // arguments used for PresentationIq do not belong here.
    return form::acceptStanza(stanza, &PresentationModeIq::isPresentationModeIq, PresentationModeIq(),
                              [this](const PresentationModeIq& parsed) { Q_EMIT presentationModeIqReceived(parsed); });
}

bool GetCapabilitiesManager::handleStanza(const QDomElement& stanza)
{
    // The lambda builds no ResultCapabilitiesIq; it only passes the request on.
    return form::acceptStanza(stanza, &GetCapabilitiesIq::isGetCapabilitiesIq, GetCapabilitiesIq(),
                              [this](const GetCapabilitiesIq& parsed) { Q_EMIT getCapabilitiesIqReceived(parsed); });
}

bool ClientInfoManager::handleStanza(const QDomElement& stanza)
{
    return form::acceptStanza(stanza, &ClientInfoIq::isClientInfoIq, ClientInfoIq(),
                              [this](const ClientInfoIq& parsed) { Q_EMIT clientInfoIqReceived(parsed); });
}

// Claims no stanza: the result is false whatever the element holds, and the class's signal is not
// emitted from here. The cast to void marks the parameter as deliberately unread and avoids an
// unused-parameter warning.
bool BecomeActiveDisplayResponseManager::handleStanza(const QDomElement& stanza)
{
    (void)stanza;
    return false;
}

// The same fixed answer as the handler above, so a capabilities result is neither parsed nor
// signalled by this manager. The request kind goes through GetCapabilitiesManager instead.
bool ResultCapabilitiesManager::handleStanza(const QDomElement& stanza)
{
    (void)stanza;
    return false;
}

} // namespace xmpp::iq

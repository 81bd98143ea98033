// Received stanzas against the media, device-management and signalling
// managers: any bytes that parse as XML are offered to every manager as the
// library would; a taken IQ must write out as XML that parses again, and the
// media items it made are released by the taker.
#include "iqfuzzing.h"
#include "xmpp/briscamanagers.h"
#include "xmpp/mediamanagers.h"
#include "xmpp/signalingmanagers.h"

#include <cstdint>

namespace {

// Adding is all this struct does. The base class's add makes the manager, connects its received
// signal to writesBack, which aborts the process when the IQ it is handed writes out as text that
// does not parse, and stores the manager in a vector that owns it. The vector's order is the order
// of the offer, so the sequence in the constructor decides who sees a stanza first.
struct Managers : iq_fuzzing::Managers
{
    Managers()
    {
        using namespace xmpp::iq;
        // Only the manager type is spelled out; the IQ type is deduced from the signal's
        // parameter. A signal therefore has to return void and take one const reference, or its
        // line does not compile. With no client around the managers, the connection made here is
        // what leads a taken IQ to the write-back check.
        add<ConnectToMeetingManager>(&ConnectToMeetingManager::connectToMeetingIqReceived);
        add<ConnectionRefusedManager>(&ConnectionRefusedManager::connectionRefusedIqReceived);
        add<ConnectedToMeetingManager>(&ConnectedToMeetingManager::connectedToMeetingIqReceived);
        add<ConnectToMarquelNotificationManager>(
            &ConnectToMarquelNotificationManager::connectToMarquelNotificationIqReceived);
        add<SetScreenSizeManager>(&SetScreenSizeManager::setScreenSizeIqReceived);
        add<DisconnectFromMeetingManager>(&DisconnectFromMeetingManager::disconnectFromMeetingIqReceived);
        add<SetTeacherManager>(&SetTeacherManager::setTeacherIqReceived);
        add<SetConnectionStatusManager>(&SetConnectionStatusManager::setConnectionStatusIqReceived);
        add<BecomeActiveDisplayManager>(&BecomeActiveDisplayManager::becomeActiveDisplayIqReceived);
        add<ShowActiveDisplayManager>(&ShowActiveDisplayManager::showActiveDisplayIqReceived);
        add<ActiveDisplayCameraStatusManager>(&ActiveDisplayCameraStatusManager::activeDisplayCameraStatusIqReceived);
        add<MuteScreenManager>(&MuteScreenManager::muteScreenIqReceived);
        add<MuteMicManager>(&MuteMicManager::muteMicIqReceived);
        add<CameraActivatedManager>(&CameraActivatedManager::cameraActivatedIqReceived);
        add<EnableFileSharingManager>(&EnableFileSharingManager::enableFileSharingIqReceived);
        add<ShareFileManager>(&ShareFileManager::shareFileIqReceived);
        add<ShareFileResponseManager>(&ShareFileResponseManager::shareFileResponseIqReceived);
        add<ShareFileDownloadedManager>(&ShareFileDownloadedManager::shareFileDownloadedIqReceived);
        add<AirplayRotateManager>(&AirplayRotateManager::airplayRotateIqReceived);
        add<WebrtcNegotiationManager>(&WebrtcNegotiationManager::webrtcNegotiationIqReceived);
        add<CallUpManager>(&CallUpManager::callUpIqReceived);
        add<HangUpManager>(&HangUpManager::hangUpIqReceived);
        add<AcceptCallManager>(&AcceptCallManager::acceptCallIqReceived);
        add<TrackUuidManager>(&TrackUuidManager::trackUuidIqReceived);
        add<ClearDrawingsManager>(&ClearDrawingsManager::clearDrawingsIqReceived);
        add<ShareFileCancelManager>(&ShareFileCancelManager::shareFileCancelIqReceived);
        add<MediaStreamLabelManager>(&MediaStreamLabelManager::mediaStreamLabelIqReceived);
        add<SendFileManager>(&SendFileManager::sendFileIqReceived);
        add<AcceptFileManager>(&AcceptFileManager::acceptFileIqReceived);
        add<RejectFileManager>(&RejectFileManager::rejectFileIqReceived);
        add<CancelSendFileManager>(&CancelSendFileManager::cancelSendFileIqReceived);
        add<CancelReceiveFileManager>(&CancelReceiveFileManager::cancelReceiveFileIqReceived);
        add<PresentationManager>(&PresentationManager::presentationIqReceived);
        add<PresentationModeManager>(&PresentationModeManager::presentationModeIqReceived);
        add<GetCapabilitiesManager>(&GetCapabilitiesManager::getCapabilitiesIqReceived);
        add<ClientInfoManager>(&ClientInfoManager::clientInfoIqReceived);
        // Position matters throughout the list, because the offer ends at the first taker: if two
        // managers would take the same stanza, the later one never sees it. Moving a line can thus
        // change which signal fires for an input.
        add<MediaListManager>(&MediaListManager::mediaListIqReceived);
        add<AddMediaManager>(&AddMediaManager::addMediaIqReceived);
        add<BackMediaManager>(&BackMediaManager::backMediaIqReceived);
        add<CancelDownloadManager>(&CancelDownloadManager::cancelDownloadIqReceived);
        add<CancelMediaManager>(&CancelMediaManager::cancelMediaIqReceived);
        add<DownloadMediaManager>(&DownloadMediaManager::downloadMediaIqReceived);
        add<ForwardMediaManager>(&ForwardMediaManager::forwardMediaIqReceived);
        add<MediaAddedManager>(&MediaAddedManager::mediaAddedIqReceived);
        add<MediaErrorManager>(&MediaErrorManager::mediaErrorIqReceived);
        add<MuteMediaManager>(&MuteMediaManager::muteMediaIqReceived);
        add<PauseMediaManager>(&PauseMediaManager::pauseMediaIqReceived);
        add<PlayMediaManager>(&PlayMediaManager::playMediaIqReceived);
        add<RemoveMediaManager>(&RemoveMediaManager::removeMediaIqReceived);
        add<StopMediaManager>(&StopMediaManager::stopMediaIqReceived);
        add<AddDeviceRequestManager>(&AddDeviceRequestManager::addDeviceRequestIqReceived);
        add<AddDeviceConfirmationManager>(&AddDeviceConfirmationManager::addDeviceConfirmationIqReceived);
        add<RebootManager>(&RebootManager::rebootIqReceived);
        add<UpdateManager>(&UpdateManager::updateIqReceived);
        add<GetDeviceInfoRequestManager>(&GetDeviceInfoRequestManager::getDeviceInfoRequestIqReceived);
        // A new manager needs a line of its own in this constructor. One that is left out is not
        // offered anything, and no check here notices that it is absent.
        add<SetDeviceInfoRequestManager>(&SetDeviceInfoRequestManager::setDeviceInfoRequestIqReceived);
    }
};

} // namespace

// Bytes that are not well-formed XML return from offer before any manager is asked. For the rest
// the document's root element is what each manager gets, so one input is one stanza.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Has to come before the static below. A function-local static is built when control first
    // reaches it, so the quiet message handler and the configured namespaces are in place before
    // the first manager is constructed. A static at namespace scope would be built before this
    // call.
    iq_fuzzing::setUpOnce();
    // One set serves the whole process, which saves building some fifty managers for each input.
    // Whatever a manager keeps from one stanza is still there at the next.
    static Managers managers;

    // As the library does: the first manager that takes the stanza ends the offer.
    iq_fuzzing::offer(data, size, managers, true);
    // The result carries no verdict. A failed write-back ends the process through abort inside the
    // signal handler, during the offer.
    return 0;
}

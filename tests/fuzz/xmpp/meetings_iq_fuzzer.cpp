// Received stanzas against the meetings managers: any bytes that parse as XML
// are offered to every manager as the library would; a taken IQ must write
// out as XML that parses again.
#include "iqfuzzing.h"
#include "xmpp/meetingsmanagers.h"

#include <cstdint>

namespace {

struct Managers : iq_fuzzing::Managers
{
    Managers()
    {
        using namespace xmpp::iq;
        add<CreateMeetingManager>(&CreateMeetingManager::createMeetingIqReceived);
        add<MeetingCreatedManager>(&MeetingCreatedManager::meetingCreatedIqReceived);
        add<TerminateMeetingManager>(&TerminateMeetingManager::terminateMeetingIqReceived);
        add<MeetingTerminatedManager>(&MeetingTerminatedManager::meetingTerminatedIqReceived);
        add<RequestReceiverJidManager>(&RequestReceiverJidManager::requestReceiverJidIqReceived);
        add<ReceiverJidManager>(&ReceiverJidManager::receiverJidIqReceived);
        add<LobbyJoinedManager>(&LobbyJoinedManager::lobbyJoinedIqReceived);
        add<LobbyExitedManager>(&LobbyExitedManager::lobbyExitedIqReceived);
        add<DropFromLobbyManager>(&DropFromLobbyManager::dropFromLobbyIqReceived);
        add<DroppedFromLobbyManager>(&DroppedFromLobbyManager::droppedFromLobbyIqReceived);
        add<RequestLobbyMetaManager>(&RequestLobbyMetaManager::requestLobbyMetaIqReceived);
        add<LobbyMetaManager>(&LobbyMetaManager::lobbyMetaIqReceived);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    iq_fuzzing::setUpOnce();
    static Managers managers;

    // Action elements are distinct, but one family element may hold several.
    iq_fuzzing::offer(data, size, managers, false);
    return 0;
}

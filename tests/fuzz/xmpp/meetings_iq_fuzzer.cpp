// Received stanzas against the meetings managers: any bytes that parse as XML
// are offered to every manager as the library would; a taken IQ must write
// out as XML that parses again.
#include "app/core/appconfigurationmanager.h"
#include "xmpp/iqnamespaces.h"
#include "xmpp/meetingsmanagers.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

template <class Iq>
void writesBack(const Iq& iq)
{
    QString out;
    QXmlStreamWriter writer(&out);
    iq.toXml(&writer);
    QDomDocument again;
    if (!again.setContent(out, true))
        std::abort();
}

struct Managers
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

    template <class Manager, class Iq>
    void add(void (Manager::*signal)(const Iq&))
    {
        auto* manager = new Manager();
        QObject::connect(manager, signal, [](const Iq& iq) { writesBack(iq); });
        all.emplace_back(manager);
    }

    std::vector<std::unique_ptr<xmpp::iq::XMPPMeetingsManager>> all;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = [] {
        qInstallMessageHandler(quiet);
        xmpp::iq::FamilyNamespaces::configure(nuvel::AppConfigurationManager(nullptr));
        return true;
    }();
    (void)ready;
    static Managers managers;

    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char*>(data), int(size)), true))
        return 0;
    int taken = 0;
    for (const auto& manager : managers.all)
        taken += manager->handleStanza(document.documentElement()) ? 1 : 0;
    // Action elements are distinct, but one family element may hold several.
    (void)taken;
    return 0;
}

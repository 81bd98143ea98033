/*
 * Turns numeric connection states into log texts by using the number as an index into a fixed
 * table.
 */
#include "rtc/statetexts.h"

#include <iterator>

namespace qvrtc {

namespace {

// N is taken from the table itself, so the range check follows when entries are added. A negative
// or too large state gives a null string.
template <std::size_t N>
QString pick(const char* const (&texts)[N], int state)
{
    return state >= 0 && std::size_t(state) < N ? QString::fromLatin1(texts[state]) : QString();
}

} // namespace

QString iceConnectionStateText(int state)
{
    // Position is the state value: 4 gives "IceConnection_Failed" and 5
    // "IceConnection_Disconnected". Reordering the entries would mislabel the logs.
    static const char* const texts[] = {"IceConnection_New",       "IceConnection_Checking",
                                        "IceConnection_Connected", "IceConnection_Completed",
                                        "IceConnection_Failed",    "IceConnection_Disconnected",
                                        "IceConnection_Closed",    "IceConnection_Max"};
    return pick(texts, state);
}

QString iceGatheringStateText(int state)
{
    // Three entries, so 3 and above give a null string.
    static const char* const texts[] = {"IceGathering_New", "IceGathering_Gathering", "IceGathering_Complete"};
    return pick(texts, state);
}

QString peerConnectionStateText(int state)
{
    // Here Disconnected (3) comes before Failed (4), the reverse of the ICE connection table; do
    // not align the two.
    static const char* const texts[] = {"PeerConnectionState_New",          "PeerConnectionState_Connecting",
                                        "PeerConnectionState_Connected",    "PeerConnectionState_Disconnected",
                                        "PeerConnectionState_Failed",       "PeerConnectionState_Closed"};
    return pick(texts, state);
}

QString signalingStateText(int state)
{
    static const char* const texts[] = {"Signaling_Stable",           "Signaling_HaveLocalOffer",
                                        "Signaling_HaveLocalPrAnswer", "Signaling_HaveRemoteOffer",
                                        "Signaling_HaveRemotePrAnswer", "Signaling_Closed"};
    return pick(texts, state);
}

} // namespace qvrtc

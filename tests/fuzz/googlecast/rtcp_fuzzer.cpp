// Datagrams for one stream's RTCP session, the sender's packets as the
// receiver reads them (each input one datagram, split by a length byte).
#include <cstddef>
#include <cstdint>

#include "libs/googlecast/RembrelRtcpSession.h"

using namespace orvanti::rembrel::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    struct : TickClock {
        int64_t Now() override { return now += 20000; }
        int64_t now = 1;
    } clock;
    ReceiverRtcpSession session(&clock, 0x0102, 0x0101);
    for (size_t at = 0; at < size;) {
        const size_t length = data[at++];
        if (length > size - at)
            break;
        (void)session.HandleRtcp(data + at, length);
        int64_t rtp = 0, reference = 0;
        (void)session.LatestSyncPoint(&rtp, &reference);
        at += length;
    }
    return 0;
}

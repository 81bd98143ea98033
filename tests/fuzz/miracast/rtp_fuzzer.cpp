// Datagrams as the data thread takes them from its queue: RTP checks, order
// and loss accounting, the receiver report, then demultiplexing and delivery
// to a host. Input: datagrams, each behind a two-byte big-endian length; the
// clock moves on 50 ms per datagram, so gaps expire.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "libs/miracast/TolvaneFramePool.h"
#include "libs/miracast/TolvaneRtpIntake.h"
#include "libs/miracast/TolvaneStreamAssembly.h"
#include "tests/libs/miracast/recordinghost.h"

using namespace orvanti::tolvane::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumaro_test::RecordingHost host;
    TolvaneFramePool pool;
    std::atomic<int64_t> received{0};
    std::atomic<int64_t> lost{0};
    int64_t now = 0;
    TolvaneRtpIntake intake(received, lost, [&now] { return now; });
    TolvaneStreamAssembly assembly(&host, pool);
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(size_t(data[at]) << 8 | data[at + 1], size - at - 2);
        at += 2;
        intake.Datagram(data + at, length, [&assembly](const uint8_t* p, size_t n) { assembly.Payload(p, n); });
        at += length;
        now += 50000;
        if ((length & 0x3F) == 0x3F)
            (void)intake.ReceiverReport();
    }
    assembly.End();
    return 0;
}

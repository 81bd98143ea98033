// A run of datagrams (each prefixed by a two-byte big-endian length) for one
// encrypted stream: received, pulled into a small buffer as the data thread
// would, and each pulled frame scanned for H.264 parameter sets and an ADTS
// header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/googlecast/RembrelFrameDelivery.h"
#include "libs/googlecast/RembrelFrameReceiver.h"

using namespace orvanti::rembrel::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    struct : TickClock {
        int64_t Now() override { return now += 5000; }
        int64_t now = 1;
    } clock;
    FrameReceiverSettings settings;
    settings.senderSsrc = 0x11223344;
    settings.receiverSsrc = 0x11223345;
    settings.rtpPayloadType = 96;
    settings.rtpTimebase = 90000;
    settings.maxDelayMs = 100;
    settings.targetFrameRate = size % 2 ? 30.0 : 0.0;
    settings.aesKey.assign(16, 0x42);
    settings.aesIvMask.assign(16, 0x24);
    FrameReceiver receiver(settings, kEventMediaVideo, &clock);
    std::vector<uint8_t> buffer(8192);
    for (size_t at = 0; at + 2 <= size;) {
        const size_t length = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        if (length > size - at)
            break;
        (void)receiver.ReceivePacket(data + at, length);
        at += length;
        size_t pulled = 0;
        int64_t playout = 0;
        bool key = false;
        if (receiver.PullFrame(buffer.data(), buffer.size(), &pulled, &playout, &key) == FrameReceiver::kFrameWritten) {
            ParameterSets sets;
            (void)ScanParameterSets(buffer.data(), pulled, &sets);
            uint8_t config[2];
            (void)AdtsAudioSpecificConfig(buffer.data(), pulled, config);
        }
        (void)receiver.FeedbackWaitTime();
        receiver.RefreshFeedback();
    }
    receiver.SendReceptionReport();
    return 0;
}

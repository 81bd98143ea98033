// The demultiplexer fed packet by packet, each packet in a heap block of its
// own size, with its payload handed on to the reassemblers as the players do.
// The last packet may be short.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "libs/airplay/urlplayback/ts/AccessUnitAssembler.h"
#include "libs/airplay/urlplayback/ts/AdtsReader.h"
#include "libs/airplay/urlplayback/ts/TsDemuxer.h"

using namespace orvanti::urlplayback;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TsDemuxer* demuxer = TsDemuxer::Create();
    if (!demuxer)
        return 0;
    // Made at the first H.264 payload: its buffer is large, most inputs never need it.
    std::unique_ptr<AccessUnitAssembler> assembler;
    AdtsReader reader;
    AdtsFrame frame;
    for (size_t at = 0; at < size; at += kTsPacketSize) {
        const size_t n = size - at < kTsPacketSize ? size - at : kTsPacketSize;
        auto packet = std::make_unique<uint8_t[]>(n);
        std::memcpy(packet.get(), data + at, n);
        TsPacketInfo info;
        const int rc = TsDemuxer::ReadPacket(demuxer, packet.get(), n, &info);
        if (rc != kTsPacketPayload)
            continue;
        if (info.payloadOffset < 4 || info.payloadLength <= 0 ||
            static_cast<size_t>(info.payloadOffset) + static_cast<size_t>(info.payloadLength) != kTsPacketSize ||
            info.streamIndex < 0 || info.streamIndex >= demuxer->StreamCount())
            __builtin_trap();
        const uint8_t* payload = packet.get() + info.payloadOffset;
        if (info.codecId == kTsCodecH264) {
            if (!assembler)
                assembler = std::make_unique<AccessUnitAssembler>();
            AccessUnit au;
            if (assembler->Add(payload, static_cast<size_t>(info.payloadLength), info.pts, &au) == 1 &&
                (au.length == 0 || au.length > kAccessUnitBufferCapacity))
                __builtin_trap();
        } else if (info.codecId == kTsCodecAac) {
            frame.input = payload;
            frame.inputLength = static_cast<size_t>(info.payloadLength);
            frame.pesTime = info.pts;
            while (reader.Next(&frame) == kAdtsFrameReady) {
            }
        }
    }
    TsDemuxer::Destroy(demuxer);
    return 0;
}

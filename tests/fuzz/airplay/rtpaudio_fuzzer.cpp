// The audio stream's datagram parsers over arbitrary bytes: the input is a list
// of datagrams (2-byte length, bytes), each read as a synchronisation packet
// and as an RTP audio packet that goes through the jitter buffer, whose clock
// the input drives, and is decrypted when released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/airplay/PelorusAudioStream.h"

using namespace orvanti::pelorus::sdk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t iv[16] = {};
    int64_t now = 0;
    // A small bound, so floods of the input reach it.
    JitterBuffer jitter(size > 0 && (data[0] & 1) ? 600000 : 100000, 20000, [&now] { return now; }, 64 * 1024);
    AudioSync sync;
    std::vector<uint8_t> payload;
    size_t at = 0;
    while (size - at >= 2) {
        const size_t length = static_cast<size_t>(data[at] << 8 | data[at + 1]) % 4097;
        at += 2;
        const size_t n = length < size - at ? length : size - at;
        const uint8_t* datagram = data + at;
        at += n;
        now += n * 997;
        (void)ParseSyncPacket(datagram, n, sync);
        RtpAudioPacket rtp;
        if (ParseRtpAudioPacket(datagram, n, rtp)) {
            if (rtp.payload < datagram || rtp.payload + rtp.payloadLength != datagram + n)
                __builtin_trap();
            JitterPacket* node = jitter.TakeNode(rtp.payloadLength);
            if (!node)
                continue;
            std::memcpy(node->data, rtp.payload, rtp.payloadLength);
            node->length = rtp.payloadLength;
            node->sequence = rtp.sequence;
            node->rtpTime = rtp.rtpTime;
            node->arrivalUs = now;
            if (!jitter.Insert(node))
                jitter.Release(node);
            if (jitter.HeldBytes() > 64 * 1024)
                __builtin_trap();
        }
        int gap = 0;
        while (JitterPacket* p = jitter.Pop(&gap)) {
            jitter.RemoveHead();
            payload.assign(p->data, p->data + p->length);
            (void)AudioPresentationMs(sync, p->rtpTime);
            (void)DecryptAudioPayload(key, iv, payload.data(), payload.size());
            jitter.Release(p);
        }
    }
    return 0;
}

// A run of RTP packets (each prefixed by one length byte) for one stream:
// parsed, assembled, taken and released as the receiver would.
#include <cstddef>
#include <cstdint>

#include "libs/googlecast/RembrelFrameAssembler.h"
#include "libs/googlecast/RembrelRtpParser.h"

using namespace orvanti::rembrel::sdk;

// Feeds length-prefixed packets to one parser and one assembler that live for the whole input, so
// later packets meet the frames left by earlier ones. Packets the parser rejects are skipped, and
// the run ends at a length that overshoots the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RtpParser parser(0x11223344, 96);
    // Time moves by 7000 per query, so it depends on the calls made and not on the machine.
    struct : TickClock {
        int64_t Now() override { return now += 7000; }
        int64_t now = 1;
    } clock;
    struct : RtpPayloadFeedback {
        void SendCastFeedback(const CastFeedbackMessage&) override {}
    } sink;
    FrameAssembler assembler(&clock, &sink, 0x11223344);
    for (size_t at = 0; at < size;) {
        const size_t length = data[at++];
        // With 10 bytes and a first length of 12, at is 1 and 12 > 9 stops the loop.
        if (length > size - at)
            break;
        CastRtpHeader header;
        const uint8_t* payload = nullptr;
        size_t payloadSize = 0;
        if (parser.Parse(data + at, length, &header, &payload, &payloadSize)) {
            bool duplicate = false;
            (void)assembler.AddPacket(payload, payloadSize, header, &duplicate);
            EncodedFrame frame;
            bool isNext = false, several = false;
            // A taken frame is acknowledged first, then released by the same id.
            if (assembler.TakeFrame(&frame, &isNext, &several)) {
                assembler.AcknowledgeFrame(frame.frameId);
                (void)assembler.ReleaseUpTo(frame.frameId);
            }
            assembler.Feedback().RefreshFeedback();
            // The lookup can yield null, so the result is tested before use.
            if (const PartialFrame* newest = assembler.Frame(assembler.NewestFrameId()))
                (void)newest->MissingPackets(true);
        }
        at += length;
    }
    return 0;
}

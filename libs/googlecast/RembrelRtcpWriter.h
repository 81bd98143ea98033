// The receiver's RTCP compound packets: reference time, receiver report,
// Cast feedback and receiver log, in one 1500-byte datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <vector>

#include "libs/googlecast/RembrelFeedbackBuilder.h"
#include "libs/googlecast/RembrelTickClock.h"

namespace orvanti::rembrel::sdk {

struct ReceiverEvent;

// Fields that do not fit are left out, silently.
class RtcpPacketWriter {
public:
    static constexpr size_t kBufferBytes = 1500;

    void Put8(uint8_t v);
    void Put16(uint16_t v);
    void Put24(uint32_t v);
    void Put32(uint32_t v);
    // Starts an RTCP packet; the previous one's length is filled in.
    void StartPacket(uint8_t firstByte, uint8_t type);
    // Fills in the last packet's length; the bytes are the datagram.
    void Finish();
    void Poke8(size_t offset, uint8_t v);

    size_t Size() const { return size_; }
    size_t Remaining() const { return kBufferBytes - size_; }
    const uint8_t* Data() const { return buffer_; }

private:
    void CloseCurrent();

    uint8_t buffer_[kBufferBytes] = {};
    size_t size_ = 0;
    size_t packetStart_ = 0;
    bool inPacket_ = false;
};

struct ReceptionReportValues {
    uint8_t fractionLost = 0;
    int32_t cumulativeLost = 0;
    uint32_t extendedHighestSequence = 0;
    uint32_t jitterMs = 0;
};

struct ReportTime {
    NtpTime ntp;
    int64_t tickUs = 0;
};

// What the last sender report left for the receiver report block.
struct LastSenderReport {
    uint32_t lastSr = 0;
    int64_t arrivalUs = 0; // 0: none yet
};

// Writes one compound packet into `writer`; optional parts are null.
void WriteRtcpReport(RtcpPacketWriter* writer, uint32_t localSsrc, uint32_t remoteSsrc, const ReportTime& time,
                     const CastFeedbackMessage* feedback, int64_t targetDelayUs,
                     const std::vector<ReceiverEvent>* events, const ReceptionReportValues* report,
                     const LastSenderReport& lastSenderReport);

// Writes and sends one compound packet to `sender`, unless its port is not
// known yet.
void SendRtcpReport(int socket, const sockaddr_in& sender, uint32_t localSsrc, uint32_t remoteSsrc,
                    const ReportTime& time, const CastFeedbackMessage* feedback, int64_t targetDelayUs,
                    const std::vector<ReceiverEvent>* events, const ReceptionReportValues* report,
                    const LastSenderReport& lastSenderReport);

} // namespace orvanti::rembrel::sdk

// The sender's RTCP for one stream: each compound is checked as a whole; an
// accepted sender report gives the last SR, the local clock's lead over the
// sender's and the lip sync point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/googlecast/RembrelReceiverEventLog.h"
#include "libs/googlecast/RembrelTickClock.h"

namespace orvanti::rembrel::sdk {

class OffsetSmoother {
public:
    explicit OffsetSmoother(int64_t timeConstantUs) : timeConstantUs_(timeConstantUs) {}
    void Update(int64_t nowUs, int64_t offsetUs);
    void Reset(int64_t nowUs, int64_t offsetUs);
    double Current() const { return estimate_; }

private:
    int64_t timeConstantUs_;
    int64_t lastUpdateUs_ = 0;
    double estimate_ = 0.0;
};

class RtcpPacketReader {
public:
    struct SenderReport {
        uint32_t ntpSeconds = 0;
        uint32_t ntpFraction = 0;
        int64_t rtpTimestamp = 0;
        uint32_t packetCount = 0;
        uint32_t octetCount = 0;
    };
    struct LogFrame {
        int64_t rtpTimestamp = 0;
        std::vector<ReceiverEvent> events; // times in ms, delay deltas in ms
    };

    // Frames of one received receiver log, a bound against a peer that
    // fills a whole datagram with empty frames.
    static constexpr size_t kMaxLogFrames = 256;

    RtcpPacketReader(uint32_t localSsrc, uint32_t remoteSsrc) : localSsrc_(localSsrc), remoteSsrc_(remoteSsrc) {}

    bool Parse(const uint8_t* data, size_t length);

    bool hasSenderReport = false;
    SenderReport senderReport;
    bool hasLastReport = false;
    uint32_t lastSr = 0;
    uint32_t delaySinceLastSr = 0;
    bool hasPictureLoss = false;
    bool hasReferenceTime = false;
    uint32_t referenceSsrc = 0;
    uint32_t referenceNtpSeconds = 0;
    uint32_t referenceNtpFraction = 0;
    std::vector<LogFrame> receiverLog;

private:
    bool ParseReportBlocks(const uint8_t* p, size_t length, size_t* at, int count);
    bool ParseReceiverLog(const uint8_t* p, size_t end, size_t at);

    uint32_t localSsrc_;
    uint32_t remoteSsrc_;
    int64_t lastSenderReportRtp_ = 0;
    int64_t lastLogRtp_ = 0;
};

class RtcpSession {
public:
    virtual ~RtcpSession() = default;
    virtual bool HandleRtcp(const uint8_t* packet, size_t length) = 0;
};

class ReceiverRtcpSession : public RtcpSession {
public:
    static constexpr int64_t kSmoothingUs = 30000000;

    ReceiverRtcpSession(TickClock* clock, uint32_t localSsrc, uint32_t remoteSsrc);

    // False for bytes that are not RTCP of this stream's sender; true
    // otherwise, also for a malformed compound, which changes nothing.
    bool HandleRtcp(const uint8_t* packet, size_t length) override;
    bool LatestSyncPoint(int64_t* rtpTimestamp, int64_t* referenceTimeUs) const;

    uint32_t LastSr() const { return lastSr_; }
    int64_t LastSrArrivalUs() const { return lastSrArrivalUs_; }
    int64_t LocalClockAheadUs() const;

private:
    TickClock* clock_;
    uint32_t remoteSsrc_;
    uint32_t lastSr_ = 0;
    int64_t lastSrArrivalUs_ = 0;
    OffsetSmoother ahead_{kSmoothingUs};
    int64_t lipSyncRtp_ = 0;
    NtpTime lipSyncNtp_;
    RtcpPacketReader reader_;
};

} // namespace orvanti::rembrel::sdk

// RTP of one data thread: header checks, per-source reception statistics,
// the packet order restored by the jitter buffer, loss counting and the
// receiver report that tells the source how reception goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "libs/runtime/jitterbuffer.h"

namespace orvanti::tolvane::sdk {

// Sources (SSRCs) with statistics; datagrams of further sources still play.
constexpr size_t kTolvaneMaxSources = 8;
// How long a gap in the sequence is waited for before the packets after it play.
constexpr uint32_t kTolvaneReorderWaitUs = 200000;
// What the reorder buffer may hold.
constexpr size_t kTolvaneReorderMaxBytes = 4 * 1024 * 1024;
constexpr uint32_t kTolvaneReceiverSsrc = 0xBBCCDDEE;
constexpr char kTolvaneCname[] = "OrvantiTolvane";

// Header fields and payload of one RTP datagram.
struct TolvaneRtpPacket {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    bool marker = false;
    uint8_t payloadType = 0;
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
};

// False for a datagram that is not RTP version 2 or is shorter than its
// header. A padding count larger than the payload leaves the payload whole.
bool TolvaneParseRtp(const uint8_t* datagram, size_t length, TolvaneRtpPacket* packet);

class TolvaneRtpIntake {
public:
    using Clock = std::function<int64_t()>; // microseconds of a monotonic clock
    using Deliver = std::function<void(const uint8_t* payload, size_t length)>;

    TolvaneRtpIntake(std::atomic<int64_t>& received, std::atomic<int64_t>& lost, Clock clock);

    // One datagram as received; payloads that may play go to `deliver` in
    // sequence order.
    void Datagram(const uint8_t* data, size_t length, const Deliver& deliver);

    // The receiver report with its CNAME, for the sources seen so far; starts
    // the next report interval. Safe from another thread than Datagram.
    std::vector<uint8_t> ReceiverReport();

private:
    struct Source {
        uint32_t ssrc = 0;
        uint32_t base = 0;
        uint32_t highest = 0;          // extended
        int64_t expectedAtReport = 0;  // packets expected up to the previous report
        uint32_t intervalReceived = 0;
        uint32_t totalReceived = 0;
        double jitter = 0.0;
        int64_t lastTransit = 0;
        uint32_t lastTimestamp = 0;
        bool timed = false;
    };
    void Count(const TolvaneRtpPacket& packet, int64_t arrivalUs);

    std::atomic<int64_t>& received_;
    std::atomic<int64_t>& lost_;
    JitterBuffer reorder_;
    std::mutex sourcesLock_; // the report is built on the receive thread
    std::vector<Source> sources_;
};

} // namespace orvanti::tolvane::sdk

// One Google Cast sender, known by its IPv4 address, and its TCP connections:
// each RembrelSubConnection runs one TLS Cast channel on its listener thread.
// Threads: listener threads (one per sub-connection), the server thread
// (creates, reaps and destroys), host threads returning frame buffers.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelChannelSession.h"
#include "libs/googlecast/RembrelCredentials.h"
#include "libs/googlecast/RembrelFrameDelivery.h"
#include "libs/googlecast/RembrelFrameReceiver.h"
#include "libs/googlecast/RembrelMirroringOffer.h"
#include "libs/googlecast/public/RembrelInterface.h"
#include "libs/runtime/blockingframequeue.h"
#include "libs/runtime/thread.h"

namespace orvanti::rembrel::sdk {

class RembrelConnection;
class SourcePortPin;

class RembrelSubConnection {
public:
    // Takes the accepted socket; the listener thread starts with Start.
    RembrelSubConnection(RembrelConnection* owner, int socket);
    // Closes the socket, stops the listener thread and waits for it.
    virtual ~RembrelSubConnection();
    RembrelSubConnection(const RembrelSubConnection&) = delete;
    RembrelSubConnection& operator=(const RembrelSubConnection&) = delete;

    // A channel that sends no CONNECT this long after its handshake, or
    // nothing at all for kIdleLimitNs, is closed.
    static constexpr int64_t kConnectLimitNs = 10'000'000'000LL;
    static constexpr int64_t kIdleLimitNs = 15'000'000'000LL;

    [[nodiscard]] bool Start();
    bool Finished() const { return finished_.load(); }
    // Ends the channel from another thread (its socket is shut down); from
    // then on it does not count against the caps.
    void Evict();
    bool Evicted() const { return evicted_.load(); }
    // Monotonic time (ns) of the last message it carried while its sender
    // streamed; its accept time until then.
    int64_t LastStreamingNs() const { return lastStreamingNs_.load(); }

    // Listener thread body: one whole channel session; returns false.
    static bool listener_process(void* subConnection);

private:
    void RunSession();

    RembrelConnection* owner_;
    int socket_;
    std::atomic<bool> finished_{false};
    std::atomic<bool> evicted_{false};
    std::atomic<int64_t> lastStreamingNs_;
    RembrelThread thread_; // "Orvanti Rembrel listener Thread"; its stop flag ends the session
};

class RembrelConnection : public RembrelFrameCompletionInterface, public RembrelMirroringControl {
public:
    static constexpr int32_t kVideoPoolBound = 8;
    static constexpr int32_t kAudioPoolBound = 16;
    static constexpr int kPortSearchSpan = 200;
    static constexpr int32_t kVideoBufferBytes = 1048576;
    static constexpr int32_t kAudioBufferBytes = 8192;
    static constexpr size_t kDatagramBytes = 4096;
    static constexpr int kSilentWaitMs = 1000;
    // The fifth silent wait in a row ends the stream.
    static constexpr int kSilentWaitsBeforeEnd = 3;
    static constexpr int64_t kReportIntervalUs = 500000;
    // Silence while only other hosts send: the same five seconds.
    static constexpr int64_t kSilenceEndUs = (kSilentWaitsBeforeEnd + 2) * int64_t{kSilentWaitMs} * 1000;
    // Lines a peer provokes per datagram are logged at most this often.
    static constexpr int64_t kDropLogIntervalUs = 1000000;

    RembrelConnection(RembrelInterface* host, const sockaddr_in& sender, const RembrelSettings& settings);
    // Deletes the sub-connections (joining their threads) first.
    virtual ~RembrelConnection();
    RembrelConnection(const RembrelConnection&) = delete;
    RembrelConnection& operator=(const RembrelConnection&) = delete;

    // Starts a channel on the accepted socket; 0, or -1 when its thread could
    // not start (the socket is closed then).
    int AddSubConnection(int socket);
    // Deletes the sub-connections whose channel has ended.
    void DeleteFinishedSubConnections();
    size_t SubConnectionCount();
    // The sub-connections that count against the per-sender cap: not ended, not evicted.
    size_t LiveSubConnectionCount();
    // Evicts the channel that has been longest without streaming; false when none is left.
    bool EvictIdlestSubConnection();
    // Closes the whole sender from another thread; the next reaping pass removes it.
    void Evict();
    // When this sender last streamed (its newest channel's accept time until
    // it has); INT64_MAX while it streams.
    int64_t LastStreamingNs();

    void StopMirroring() override;
    std::string StartMirroring(const nlohmann::ordered_json& offer) override;
    // Data thread body: one mirroring session; returns false.
    static bool data_process(void* connection);
    // The bound streaming port, 0 when none.
    int StreamingPort() const { return udpPort_.load(); }

    void VideoFrameComplete(RembrelFrameBuffer* buffer) override;
    void AudioFrameComplete(RembrelFrameBuffer* buffer) override;

    const std::string& ClientId() const { return clientId_; }
    const std::string& SenderIp() const { return senderIp_; }
    uint32_t SenderAddress() const { return sender_.sin_addr.s_addr; }
    bool Closed() const { return shared_.closed.load(); }
    bool HasCredentials() const { return hasCredentials_; }
    const RembrelSettings& Settings() const { return settings_; }
    RembrelChannelShared& Shared() { return shared_; }

private:
    RembrelInterface* host_;
    sockaddr_in sender_;
    std::string senderIp_;
    std::string clientId_; // also the session and transport id
    RembrelSettings settings_;
    bool hasCredentials_ = false;
    RembrelChannelShared shared_;

    std::mutex subConnectionsLock_;
    std::vector<RembrelSubConnection*> subConnections_; // owned

    void StopDataThreadLocked();
    void RunDataSession();
    void FillPools(RembrelConnectionInterface* client, bool video, bool audio);
    // What the data thread's loop works with for one session.
    struct StreamIntake {
        FrameReceiver& audio;
        FrameReceiver& video;
        FrameDelivery& delivery;
        SourcePortPin& pin;
        std::vector<uint8_t>& frame;
        bool audioOn;
        bool videoOn;
    };
    void ReceiveDatagrams(StreamIntake& intake);
    void CloseUdpSocket();

    // One OFFER or STOP at a time; the fields below are written only under it
    // and while no data thread runs.
    std::mutex offerLock_;
    FrameReceiverSettings audio_;
    FrameReceiverSettings video_;
    int32_t senderUdpPort_ = 0;
    int udpSocket_ = -1;
    std::atomic<int> udpPort_{0};
    int32_t videoWidth_ = 0;
    int32_t videoHeight_ = 0;
    bool dataThreadStarted_ = false;
    RembrelThread dataThread_; // "Orvanti Rembrel data Thread"

    // Free buffers the host made for this sender; filled by the data thread.
    std::atomic<bool> dataStop_{false};
    BlockingFrameQueue<RembrelFrameBuffer*> videoPool_{kVideoPoolBound};
    BlockingFrameQueue<RembrelFrameBuffer*> audioPool_{kAudioPoolBound};
    std::mutex videoListLock_;
    std::vector<RembrelFrameBuffer*> videoBuffers_; // the host's
    std::mutex audioListLock_;
    std::vector<RembrelFrameBuffer*> audioBuffers_; // the host's
};

} // namespace orvanti::rembrel::sdk

// One Miracast source: its host object and its Wi-Fi Display RTSP session,
// in which the receiver is the RTSP client of the source.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <netinet/in.h>
#include <string>

#include "libs/miracast/TolvaneFramePool.h"
#include "libs/miracast/TolvaneSinkControl.h"
#include "libs/miracast/public/TolvaneInterface.h"
#include "libs/runtime/blockingframequeue.h"
#include "libs/runtime/thread.h"

namespace orvanti::tolvane::sdk {

struct TolvaneRtspMessage;
class TolvaneRtpIntake;

// Datagrams waiting for the data thread (a producer waits beyond this).
constexpr int kTolvanePacketQueueBound = 128;
constexpr size_t kTolvaneMaxDatagram = 4096;
// The RTP socket's receive buffer (the system's limit may cut it).
constexpr int kTolvaneRtpReceiveBufferBytes = 1024 * 1024;
// Receiver reports go out this often while the stream lasts.
constexpr int64_t kTolvaneReportIntervalNs = 3000000000;
// The stream ends when, at a report's time, nothing has come from the source
// for this long since its first datagram.
constexpr int64_t kTolvaneSilenceLimitNs = 1000000000;

// A session that has not sent PLAY this long after its announcement ends.
constexpr int64_t kTolvanePlayDeadlineNs = 15000000000;
// The RTSP session's time-out when the source's SETUP answer states none.
constexpr int kTolvaneDefaultSessionTimeoutS = 60;

// The first RTP port a connection takes is this base plus 2.
constexpr int kTolvanePortBase = 51566;
// Port pairs tried before a connection gives up.
constexpr int kTolvanePortPairs = 100;
// Back to the first port pair; when no connection is left.
void TolvaneResetPortBase();

// What the session reads from the server.
struct TolvaneSessionSettings {
    std::string receiverName;
    std::string deviceUrl;
    const std::atomic<int>* quality = nullptr;
};

class TolvaneConnection {
public:
    // Calls the host's CBClientJoin.
    TolvaneConnection(TolvaneInterface* host, const TolvaneDeviceAddress& device, const std::wstring& name,
                      TolvaneSessionSettings settings);
    // Stops and joins the session (TEARDOWN when none was exchanged yet),
    // closes its sockets and calls the host's CBClientDrop.
    ~TolvaneConnection();
    TolvaneConnection(const TolvaneConnection&) = delete;
    TolvaneConnection& operator=(const TolvaneConnection&) = delete;

    // Starts the session thread once; later calls change nothing.
    void StartSession(const sockaddr_storage& local, const sockaddr_storage& source, uint16_t rtspPort);

    const std::string& DeviceId() const { return deviceId_; }
    int64_t ReceivedPackets() const { return received_; }
    int64_t LostPackets() const { return lost_; }
    bool SessionFinished() const { return finished_; }

private:
    static bool RunSession(void* self);
    void Session();
    // False when the source cannot be reached (the host is told).
    bool Connect();
    bool OpenMediaSockets();
    // False when the session is to end.
    bool Handle(const TolvaneRtspMessage& message);
    bool HandleRequest(const TolvaneRtspMessage& message);
    void HandleSetupAnswer(const TolvaneRtspMessage& message);
    void SendTeardown();
    // True once the session has outlived its set-up deadline or its time-out.
    bool Expired();
    // The data thread of the stream, with its receive thread inside.
    void StartDataThread();
    void StopDataThread();
    static bool RunData(void* self);
    void Data();
    static bool RunReceive(void* self);
    void Receive();
    void SendReceiverReport(TolvaneRtpIntake& intake);
    bool Send(const std::string& text);
    bool Sleep(int milliseconds);

    TolvaneInterface* host_;
    TolvaneConnectionInterface* hostObject_ = nullptr;
    std::string deviceId_;
    std::wstring name_;
    TolvaneSessionSettings settings_;

    sockaddr_storage local_{};
    sockaddr_storage source_{};
    uint16_t rtspPort_ = 0;
    uint16_t sourceRtcpPort_ = 0;
    int rtspSocket_ = -1;
    int rtpSocket_ = -1;
    int rtcpSocket_ = -1;
    int rtpPort_ = 0;

    TolvaneThread sessionThread_;
    bool sessionStarted_ = false;
    std::atomic<bool> finished_{false};
    std::atomic<int64_t> received_{0};
    std::atomic<int64_t> lost_{0};

    struct Datagram {
        size_t length = 0;
        std::unique_ptr<uint8_t[]> bytes;
    };
    TolvaneFramePool pool_;
    BlockingFrameQueue<Datagram*> packets_{kTolvanePacketQueueBound};
    std::unique_ptr<TolvaneThread> dataThread_;
    std::unique_ptr<TolvaneThread> receiveThread_;
    // Ends the data thread's wait for a datagram: a stop or the silence limit.
    std::atomic<bool> dataEnding_{false};
    std::atomic<bool> receiveStop_{false};
    // The source stopped sending: the session ends with its stream.
    std::atomic<bool> streamTimedOut_{false};
    std::atomic<TolvaneRtpIntake*> intake_{nullptr};

    // Dialogue state, used by the session thread only.
    int ownCSeq_ = 1;
    int setupCSeq_ = -1;
    std::string presentationUrl_;
    std::string sessionLine_;
    bool teardownExchanged_ = false;
    bool playSent_ = false;
    int64_t announcedNs_ = 0;
    int64_t lastHeardNs_ = 0;
    int sessionTimeoutS_ = kTolvaneDefaultSessionTimeoutS;
};

} // namespace orvanti::tolvane::sdk

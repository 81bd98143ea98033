#include "libs/miracast/TolvaneConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "libs/miracast/TolvaneCapabilities.h"
#include "libs/miracast/TolvaneRtpIntake.h"
#include "libs/miracast/TolvaneRtspMessage.h"
#include "libs/miracast/TolvaneStreamAssembly.h"
#include "libs/runtime/clock.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"
#include "libs/runtime/text.h"

namespace orvanti::tolvane::sdk {

namespace {

std::atomic<int> portBase{kTolvanePortBase};

// Connection attempts: refusals (each followed by a pause) and time-outs
// share one counter.
constexpr int kMaxRefusedAttempts = 20;
constexpr int kMaxTimedOutAttempts = 10;
constexpr int kConnectWaitMs = 2000;
constexpr int kRefusedPauseMs = 400;
constexpr int kReceiveWaitMs = 1000;
constexpr int kReceiveChunk = 8190;

// An IPv4-mapped IPv6 address as plain IPv4.
sockaddr_storage Unmapped(const sockaddr_storage& address)
{
    if (address.ss_family != AF_INET6)
        return address;
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    if (!IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr))
        return address;
    sockaddr_storage v4{};
    auto* out = reinterpret_cast<sockaddr_in*>(&v4);
    out->sin_family = AF_INET;
    out->sin_port = v6->sin6_port;
    std::memcpy(&out->sin_addr, v6->sin6_addr.s6_addr + 12, 4);
    return v4;
}

} // namespace

void TolvaneResetPortBase()
{
    portBase = kTolvanePortBase;
}

TolvaneConnection::TolvaneConnection(TolvaneInterface* host, const TolvaneDeviceAddress& device,
                                     const std::wstring& name, TolvaneSessionSettings settings)
    : host_(host), deviceId_(TolvaneDeviceId(device)), name_(name), settings_(std::move(settings))
{
    sessionThread_.run = &TolvaneConnection::RunSession;
    sessionThread_.argument = this;
    sessionThread_.name = "Orvanti Tolvane listener Thread";
    if (host_)
        hostObject_ = host_->CBClientJoin(deviceId_, name_, std::string());
}

TolvaneConnection::~TolvaneConnection()
{
    if (sessionStarted_) {
        sessionThread_.stop = true;
        sessionThread_.Join();
    }
    StopDataThread();
    CloseSocket(rtpSocket_);
    CloseSocket(rtcpSocket_);
    CloseSocket(rtspSocket_);
    if (hostObject_ && host_)
        host_->CBClientDrop(hostObject_);
}

void TolvaneConnection::StartSession(const sockaddr_storage& local, const sockaddr_storage& source,
                                     uint16_t rtspPort)
{
    if (sessionStarted_)
        return;
    local_ = Unmapped(local);
    source_ = Unmapped(source);
    rtspPort_ = rtspPort;
    announcedNs_ = GetTimeNanoseconds();
    sessionStarted_ = sessionThread_.Start();
    if (!sessionStarted_)
        MF_LOG() << "cannot start the session thread of " << deviceId_;
}

bool TolvaneConnection::RunSession(void* self)
{
    static_cast<TolvaneConnection*>(self)->Session();
    return false;
}

bool TolvaneConnection::Sleep(int milliseconds)
{
    for (int waited = 0; waited < milliseconds && !sessionThread_.stop; waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !sessionThread_.stop;
}

bool TolvaneConnection::Connect()
{
    sockaddr_storage target = source_;
    socklen_t length = sizeof(sockaddr_in);
    if (target.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&target)->sin6_port = htons(rtspPort_);
        length = sizeof(sockaddr_in6);
    } else {
        reinterpret_cast<sockaddr_in*>(&target)->sin_port = htons(rtspPort_);
    }
    int attempts = 0;
    while (!sessionThread_.stop) {
        int s = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s < 0) {
            MF_LOG() << "connect failed: " << errno;
            return false;
        }
        if (::connect(s, reinterpret_cast<const sockaddr*>(&target), length) != 0 && errno != EINPROGRESS
            && errno != EALREADY && errno != EWOULDBLOCK) {
            MF_LOG() << "connect failed: " << errno;
            ::close(s);
            return false;
        }
        pollfd writable{s, POLLOUT, 0};
        int ready = 0;
        for (int waited = 0; waited < kConnectWaitMs && ready == 0 && !sessionThread_.stop; waited += 100)
            ready = ::poll(&writable, 1, 100);
        if (ready > 0) {
            int error = 0;
            socklen_t size = sizeof error;
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
                const int flags = ::fcntl(s, F_GETFL);
                ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
                rtspSocket_ = s;
                return true;
            }
            MF_LOG() << "connect failed: " << error;
            ::close(s);
            if (++attempts > kMaxRefusedAttempts || !Sleep(kRefusedPauseMs))
                return false;
        } else {
            ::close(s);
            if (++attempts > kMaxTimedOutAttempts)
                return false;
        }
    }
    return false;
}

bool TolvaneConnection::OpenMediaSockets()
{
    const int first = kTolvanePortBase + 2;
    for (int port = portBase += 2; port < first + 2 * kTolvanePortPairs; port = portBase += 2) {
        // No SO_REUSEADDR: on Linux it would let another socket share the port.
        int rtp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int rtcp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (rtp >= 0 && rtcp >= 0 && BindToPort(rtp, static_cast<uint16_t>(port)) == 0
            && BindToPort(rtcp, static_cast<uint16_t>(port + 1)) == 0) {
            // Room in the kernel for a burst while the data thread catches up.
            const int receiveBuffer = kTolvaneRtpReceiveBufferBytes;
            ::setsockopt(rtp, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
            rtpSocket_ = rtp;
            rtcpSocket_ = rtcp;
            rtpPort_ = port;
            return true;
        }
        MF_LOG() << "data socket binding failed";
        CloseSocket(rtp);
        CloseSocket(rtcp);
    }
    return false;
}

void TolvaneConnection::Session()
{
    bool connected = Connect() && OpenMediaSockets();
    if (!connected) {
        if (!sessionThread_.stop && hostObject_)
            hostObject_->CBNotify(ENUM_INTERFACE_NOTIFY_SOURCE_UNREACHABLE);
    } else {
        const int on = 1;
        const int idle = 4;
        const int interval = 1;
        ::setsockopt(rtspSocket_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        ::setsockopt(rtspSocket_, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(rtspSocket_, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        std::string pending;
        bool running = true;
        lastHeardNs_ = GetTimeNanoseconds();
        while (running && !sessionThread_.stop && !Expired()) {
            pollfd readable{rtspSocket_, POLLIN, 0};
            if (::poll(&readable, 1, kReceiveWaitMs) <= 0)
                continue;
            char chunk[kReceiveChunk];
            const ssize_t got = ::recv(rtspSocket_, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            lastHeardNs_ = GetTimeNanoseconds();
            pending.append(chunk, static_cast<size_t>(got));
            for (;;) {
                TolvaneRtspMessage message;
                const TolvaneRtspRead read = TolvaneReadRtspMessage(pending, &message);
                if (read == TolvaneRtspRead::kIncomplete)
                    break;
                if (read == TolvaneRtspRead::kTooLarge) {
                    MF_LOG() << "message exceeds " << kRtspMaxHead << " header or " << kRtspMaxBody
                             << " body bytes; ending the session";
                    running = false;
                    break;
                }
                if (!Handle(message)) {
                    running = false;
                    break;
                }
            }
        }
        if (!teardownExchanged_ && (sessionThread_.stop || streamTimedOut_))
            SendTeardown();
    }
    StopDataThread();
    CloseSocket(rtpSocket_);
    CloseSocket(rtcpSocket_);
    CloseSocket(rtspSocket_);
    finished_ = true;
}

bool TolvaneConnection::Expired()
{
    // A stream that ended leaves the screen with its session, as a drop does.
    if (streamTimedOut_) {
        MF_LOG() << "the stream of " << deviceId_ << " ended; ending the session";
        return true;
    }
    const int64_t now = GetTimeNanoseconds();
    // A source that accepts and never sets the stream up would hold its slot for good.
    if (!playSent_ && now - announcedNs_ >= kTolvanePlayDeadlineNs) {
        MF_LOG() << "no PLAY within " << kTolvanePlayDeadlineNs / 1000000000 << " s of the announcement of "
                 << deviceId_ << "; ending the session";
        return true;
    }
    if (playSent_ && now - lastHeardNs_ >= int64_t(sessionTimeoutS_) * 1000000000) {
        MF_LOG() << "nothing from " << deviceId_ << " for the session's time-out of " << sessionTimeoutS_
                 << " s; ending the session";
        return true;
    }
    return false;
}

bool TolvaneConnection::Send(const std::string& text)
{
    return SocketSendAll(rtspSocket_, text.data(), static_cast<int>(text.size())) == 0;
}

void TolvaneConnection::SendTeardown()
{
    Send(FormatText("TEARDOWN %s RTSP/1.0\r\nCSeq: %d\r\n%sContent-Length: 44\r\n\r\n"
                "microsoft_teardown_reason: 00000000 No error",
                presentationUrl_.c_str(), ownCSeq_++, sessionLine_.c_str()));
    teardownExchanged_ = true;
}

bool TolvaneConnection::Handle(const TolvaneRtspMessage& message)
{
    if (!message.sessionLine.empty())
        sessionLine_ = message.sessionLine;
    if (message.method != kRtspResponse)
        return HandleRequest(message);
    if (message.first != "RTSP/1.0") {
        MF_LOG() << "errrorrrr";
        return true;
    }
    if (message.second == "200" && message.hasCSeq && message.cseq == setupCSeq_)
        HandleSetupAnswer(message);
    return true;
}

bool TolvaneConnection::HandleRequest(const TolvaneRtspMessage& message)
{
    const std::string cseqLine = FormatText("CSeq: %d\r\n", message.cseq);
    const std::string& version = message.third;
    switch (message.method) {
    case kRtspOptions: {
        Send(FormatText("%s 200 OK\r\n%sPublic: %s, GET_PARAMETER, SET_PARAMETER\r\n\r\n", version.c_str(),
                    cseqLine.c_str(), message.requireValue.c_str()));
        const std::string require = message.requireLine.empty() ? "" : message.requireLine + "\r\n";
        Send(FormatText("OPTIONS * %s\r\nCSeq: %d\r\n%sUser-Agent: Tolvane/1.0.0.0\r\n\r\n", version.c_str(),
                    ownCSeq_++, require.c_str()));
        return true;
    }
    case kRtspGetParameter: {
        if (message.contentLength < 1) {
            Send(FormatText("%s 200 OK\r\n%sContent-Length: 0\r\n\r\n", version.c_str(), cseqLine.c_str()));
            return true;
        }
        const int quality = settings_.quality ? settings_.quality->load() : 1;
        const std::string body
            = TolvaneCapabilityBody(rtpPort_, quality, message.body.find("wfd2_video_formats") != std::string::npos,
                                    settings_.receiverName, settings_.deviceUrl);
        std::string head;
        if (!message.sessionValue.empty())
            head = FormatText("RTSP/1.0 200 OK\r\n%sContent-Type: text/parameters\r\nSession: %lld\r\n"
                          "Content-Length: %d\r\n\r\n",
                          cseqLine.c_str(), std::strtoll(message.sessionValue.c_str(), nullptr, 10),
                          static_cast<int>(body.size()));
        else
            head = FormatText("RTSP/1.0 200 OK\r\n%sContent-Type: text/parameters\r\nContent-Length: %d\r\n\r\n",
                          cseqLine.c_str(), static_cast<int>(body.size()));
        Send(head + body);
        return true;
    }
    case kRtspSetParameter: {
        const std::string url = TolvaneParameterValue(message.body, "wfd_presentation_URL");
        if (!url.empty())
            presentationUrl_ = url.substr(0, url.find_first_of(" \t"));
        Send(FormatText("RTSP/1.0 200 OK\r\n%s\r\n", cseqLine.c_str()));
        const std::string protection = TolvaneParameterValue(message.body, "wfd_content_protection");
        if (!protection.empty() && protection != "none") {
            SendTeardown();
            MF_LOG() << "content protection requested; not supported";
            return false;
        }
        const std::string trigger = TolvaneParameterValue(message.body, "wfd_trigger_method");
        if (trigger.find("SETUP") != std::string::npos) {
            setupCSeq_ = ownCSeq_;
            Send(FormatText("SETUP %s RTSP/1.0\r\nTransport: RTP/AVP/UDP;unicast;client_port=%d-%d\r\n"
                        "Content-length: 0\r\nCSeq: %d\r\n\r\n",
                        presentationUrl_.c_str(), rtpPort_, rtpPort_ + 1, ownCSeq_++));
        } else if (trigger.find("TEARDOWN") != std::string::npos) {
            SendTeardown();
        }
        return true;
    }
    case kRtspTeardown:
        Send(FormatText("RTSP/1.0 200 OK\r\n%s\r\n", cseqLine.c_str()));
        teardownExchanged_ = true;
        return true;
    default:
        return true;
    }
}

void TolvaneConnection::HandleSetupAnswer(const TolvaneRtspMessage& message)
{
    // Transport: ...;server_port=<rtp>-<rtcp>
    const size_t at = message.transportValue.find("server_port=");
    int rtp = 0;
    int rtcp = 0;
    if (at != std::string::npos
        && std::sscanf(message.transportValue.c_str() + at + std::strlen("server_port="), "%d-%d", &rtp, &rtcp) == 2
        && rtcp > 0 && rtcp < 65536)
        sourceRtcpPort_ = static_cast<uint16_t>(rtcp);
    // Session: <id>;timeout=<seconds>
    const size_t timeout = sessionLine_.find("timeout=");
    if (timeout != std::string::npos) {
        const long seconds = std::strtol(sessionLine_.c_str() + timeout + std::strlen("timeout="), nullptr, 10);
        if (seconds > 0 && seconds <= 3600)
            sessionTimeoutS_ = static_cast<int>(seconds);
    }
    playSent_ = true;
    // Without a host object there is nobody to show the stream to.
    if (!hostObject_)
        sessionThread_.stop = true;
    else
        StartDataThread();
    Send(FormatText("PLAY %s RTSP/1.0\r\nCSeq: %d\r\n%s\r\n", presentationUrl_.c_str(), ownCSeq_++,
                sessionLine_.c_str()));
    Send(FormatText("SET_PARAMETER %s RTSP/1.0\r\nCSeq: %d\r\n%sContent-Type: text/parameters\r\n"
                "Content-Length: 17\r\n\r\nwfd_idr_request\r\n",
                presentationUrl_.c_str(), ownCSeq_++, sessionLine_.c_str()));
}

void TolvaneConnection::StartDataThread()
{
    StopDataThread();
    dataEnding_ = false;
    pool_.Restart();
    dataThread_ = std::make_unique<TolvaneThread>();
    dataThread_->run = &TolvaneConnection::RunData;
    dataThread_->argument = this;
    dataThread_->name = "Orvanti Tolvane data Thread";
    if (!dataThread_->Start()) {
        MF_LOG() << "cannot start the data thread of " << deviceId_;
        dataThread_.reset();
    }
}

void TolvaneConnection::StopDataThread()
{
    if (!dataThread_)
        return;
    dataThread_->stop = true;
    dataEnding_ = true;
    packets_.WakeAll();
    pool_.Stop();
    dataThread_->Join();
    dataThread_.reset();
}

bool TolvaneConnection::RunData(void* self)
{
    static_cast<TolvaneConnection*>(self)->Data();
    return false;
}

bool TolvaneConnection::RunReceive(void* self)
{
    static_cast<TolvaneConnection*>(self)->Receive();
    return false;
}

void TolvaneConnection::Data()
{
    TolvaneRtpIntake intake(received_, lost_, [] { return GetTimeNanoseconds() / 1000; });
    TolvaneStreamAssembly assembly(hostObject_, pool_);
    hostObject_->CBNotify(ENUM_INTERFACE_NOTIFY_STREAM_STARTED);

    intake_ = &intake;
    receiveStop_ = false;
    receiveThread_ = std::make_unique<TolvaneThread>();
    receiveThread_->run = &TolvaneConnection::RunReceive;
    receiveThread_->argument = this;
    receiveThread_->name = "Orvanti Tolvane Sock Recv Thread";
    if (!receiveThread_->Start()) {
        MF_LOG() << "cannot start the receive thread of " << deviceId_;
        receiveThread_.reset();
        dataEnding_ = true;
    }

    const auto deliver = [&assembly](const uint8_t* payload, size_t length) { assembly.Payload(payload, length); };
    Datagram* datagram = nullptr;
    while (!dataThread_->stop && packets_.Pop(&datagram, dataEnding_)) {
        intake.Datagram(datagram->bytes.get(), datagram->length, deliver);
        delete datagram;
    }

    receiveStop_ = true;
    packets_.WakeAll();
    if (receiveThread_) {
        receiveThread_->Join();
        receiveThread_.reset();
    }
    intake_ = nullptr;
    const std::atomic<bool> drain{true};
    while (packets_.Pop(&datagram, drain))
        delete datagram;
    assembly.End();
}

void TolvaneConnection::Receive()
{
    const sockaddr_in& source = reinterpret_cast<const sockaddr_in&>(source_);
    int64_t lastReport = GetTimeNanoseconds();
    int64_t lastDatagram = lastReport;
    // The source's RTP port, taken from its first RTP packet; 0 before.
    uint16_t sourcePort = 0;
    bool strangerLogged = false;
    while (!receiveStop_) {
        pollfd sockets[2] = {{rtpSocket_, POLLIN, 0}, {rtcpSocket_, POLLIN, 0}};
        const int ready = ::poll(sockets, 2, kReceiveWaitMs);
        if (ready > 0 && (sockets[0].revents & POLLIN)) {
            uint8_t bytes[kTolvaneMaxDatagram];
            sockaddr_storage from{};
            socklen_t fromLength = sizeof from;
            const ssize_t got = ::recvfrom(rtpSocket_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from),
                                           &fromLength);
            const sockaddr_storage sender = Unmapped(from);
            const auto& sender4 = reinterpret_cast<const sockaddr_in&>(sender);
            bool fromSource = got > 0 && sender.ss_family == AF_INET && source_.ss_family == AF_INET
                              && sender4.sin_addr.s_addr == source.sin_addr.s_addr;
            if (fromSource && sourcePort == 0) {
                TolvaneRtpPacket packet;
                if (TolvaneParseRtp(bytes, static_cast<size_t>(got), &packet))
                    sourcePort = sender4.sin_port;
                else
                    fromSource = false;
            } else if (fromSource) {
                fromSource = sender4.sin_port == sourcePort;
            }
            if (got > 0 && !fromSource && !strangerLogged) {
                MF_LOG() << "RTP from an address or port other than the source's stream dropped";
                strangerLogged = true;
            }
            if (fromSource) {
                auto* datagram = new Datagram;
                datagram->length = static_cast<size_t>(got);
                datagram->bytes.reset(new uint8_t[datagram->length]);
                std::memcpy(datagram->bytes.get(), bytes, datagram->length);
                if (!packets_.Push(datagram, receiveStop_))
                    delete datagram;
                // Stamped once the push returns: while a full queue holds this
                // thread (a callback of the data thread waiting), the source's
                // datagrams wait in the socket and are no silence of its own.
                lastDatagram = GetTimeNanoseconds();
            }
        }
        if (ready > 0 && (sockets[1].revents & POLLIN)) {
            uint8_t discarded[kTolvaneMaxDatagram];
            (void)::recv(rtcpSocket_, discarded, sizeof discarded, 0);
        }
        const int64_t now = GetTimeNanoseconds();
        if (now - lastReport < kTolvaneReportIntervalNs)
            continue;
        // A source that froze with its sockets open leaves the screen. Before
        // its first datagram the stream has not begun: the session's own
        // deadlines bound that wait.
        if (sourcePort != 0 && now - lastDatagram >= kTolvaneSilenceLimitNs) {
            MF_LOG() << "no RTP for " << (now - lastDatagram) / 1000000 << " ms at a report's time; the stream ends";
            streamTimedOut_ = true;
            dataEnding_ = true;
            packets_.WakeAll();
            return;
        }
        if (TolvaneRtpIntake* intake = intake_.load())
            SendReceiverReport(*intake);
        lastReport = now;
    }
}

void TolvaneConnection::SendReceiverReport(TolvaneRtpIntake& intake)
{
    if (sourceRtcpPort_ == 0 || source_.ss_family != AF_INET)
        return;
    const std::vector<uint8_t> report = intake.ReceiverReport();
    sockaddr_in target = reinterpret_cast<const sockaddr_in&>(source_);
    target.sin_port = htons(sourceRtcpPort_);
    // A lost report is replaced by the next one.
    (void)::sendto(rtcpSocket_, report.data(), report.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                   sizeof target);
}

} // namespace orvanti::tolvane::sdk

#include "libs/googlecast/RembrelConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelServer.h"
#include "libs/runtime/log.h"
#include "libs/runtime/text.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr int kSilenceMs = 2000;
constexpr int kSilencesBeforePing = 1;
constexpr int kSilencesBeforeEnd = 3;
constexpr int kReadChunkBytes = 4096;

void SetSocketOptions(int socket)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(socket, F_SETFL, flags | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    ::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));
}

} // namespace

// ---------------------------------------------------------------- sub-connection

RembrelSubConnection::RembrelSubConnection(RembrelConnection* owner, int socket)
    : owner_(owner)
    , socket_(socket)
{
    thread_.run = &RembrelSubConnection::listener_process;
    thread_.argument = this;
    thread_.name = "Orvanti Rembrel listener Thread";
}

RembrelSubConnection::~RembrelSubConnection()
{
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
    thread_.stop = true;
    thread_.Join();
    if (socket_ >= 0)
        ::close(socket_);
}

bool RembrelSubConnection::Start()
{
    return thread_.Start();
}

bool RembrelSubConnection::listener_process(void* subConnection)
{
    auto* self = static_cast<RembrelSubConnection*>(subConnection);
    self->RunSession();
    self->finished_ = true;
    return false;
}

void RembrelSubConnection::RunSession()
{
    if (!owner_->HasCredentials())
        return;
    const RembrelSettings& settings = owner_->Settings();
    TlsContext context = ChannelTlsContext(settings.certFile, settings.keyFile);
    if (!context) {
        MF_LOG() << "Unable to load SSL private key or certificate";
        return;
    }
    std::unique_ptr<TlsTransport> tls = TlsTransport::Accept(socket_, context.get());
    if (!tls)
        return;
    RembrelChannelShared& shared = owner_->Shared();
    RembrelChannelSession session(shared, [] {
        RembrelServer* server = RembrelServer::Existing();
        return server ? server->TxtSnapshot() : std::map<std::string, std::string>();
    });
    CastFrameReader reader;
    std::vector<uint8_t> chunk(kReadChunkBytes);
    std::vector<cast_channel::CastMessage> replies;
    int silences = 0;
    bool peerClosed = false;
    while (!thread_.stop.load()) {
        if (!tls->Pending()) {
            pollfd p{socket_, POLLIN, 0};
            const int ready = ::poll(&p, 1, kSilenceMs);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready == 0) {
                // Only a streaming sender must keep talking.
                if (!shared.joined.load())
                    continue;
                ++silences;
                if (silences == kSilencesBeforePing) {
                    const std::string ping = FrameCastMessage(RembrelChannelSession::HeartbeatPing());
                    if (tls->Write(ping.data(), static_cast<int>(ping.size())) != 0)
                        break;
                }
                if (silences >= kSilencesBeforeEnd)
                    break;
                continue;
            }
            if (ready < 0)
                continue;
        }
        silences = 0;
        const int n = tls->Read(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) {
            peerClosed = n == 0;
            break;
        }
        size_t offset = 0;
        bool end = false;
        while (offset < static_cast<size_t>(n) && !end) {
            size_t used = 0;
            const auto result = reader.Feed(chunk.data() + offset, static_cast<size_t>(n) - offset, &used);
            offset += used;
            if (result == CastFrameReader::Result::kTooLong) {
                MF_LOG() << "Cast frame longer than " << CastFrameReader::kMaxFrameBytes << " bytes, channel closed";
                end = true;
            } else if (result == CastFrameReader::Result::kFrame) {
                replies.clear();
                session.HandleFrame(reader.Frame().data(), reader.Frame().size(), replies);
                for (const auto& reply : replies) {
                    // A broken connection shows at the next read.
                    const std::string frame = FrameCastMessage(reply);
                    (void)tls->Write(frame.data(), static_cast<int>(frame.size()));
                }
                end = session.Ended();
            }
        }
        if (end)
            break;
    }
    if (peerClosed)
        tls->Shutdown();
}

// ---------------------------------------------------------------- connection

RembrelConnection::RembrelConnection(RembrelInterface* host, const sockaddr_in& sender,
                                     const RembrelSettings& settings)
    : host_(host)
    , sender_(sender)
    , settings_(settings)
{
    char text[1025] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sender_), sizeof(sender_), text, sizeof(text), nullptr, 0,
                      NI_NUMERICHOST)
        == 0)
        senderIp_ = text;
    clientId_ = GenerateSessionUuid();
    shared_.transportId = clientId_;
    hasCredentials_ = UsableCredentials(settings_.certFile, settings_.keyFile);
    if (!hasCredentials_)
        MF_LOG() << "error credential";
}

RembrelConnection::~RembrelConnection()
{
    for (;;) {
        RembrelSubConnection* sub = nullptr;
        {
            std::lock_guard<std::mutex> lock(subConnectionsLock_);
            if (subConnections_.empty())
                break;
            sub = subConnections_.back();
            subConnections_.pop_back();
        }
        delete sub;
    }
    dataStop_ = true;
    videoPool_.WakeAll();
    audioPool_.WakeAll();
}

int RembrelConnection::AddSubConnection(int socket)
{
    SetSocketOptions(socket);
    auto* sub = new RembrelSubConnection(this, socket);
    {
        std::lock_guard<std::mutex> lock(subConnectionsLock_);
        subConnections_.push_back(sub);
    }
    if (!sub->Start()) {
        MF_LOG() << "listener thread cannot start";
        std::lock_guard<std::mutex> lock(subConnectionsLock_);
        subConnections_.erase(std::find(subConnections_.begin(), subConnections_.end(), sub));
        delete sub;
        return -1;
    }
    return 0;
}

void RembrelConnection::DeleteFinishedSubConnections()
{
    for (;;) {
        RembrelSubConnection* finished = nullptr;
        {
            std::lock_guard<std::mutex> lock(subConnectionsLock_);
            const auto found = std::find_if(subConnections_.begin(), subConnections_.end(),
                                            [](RembrelSubConnection* s) { return s->Finished(); });
            if (found == subConnections_.end())
                return;
            finished = *found;
            subConnections_.erase(found);
        }
        delete finished;
    }
}

size_t RembrelConnection::SubConnectionCount()
{
    std::lock_guard<std::mutex> lock(subConnectionsLock_);
    return subConnections_.size();
}

void RembrelConnection::VideoFrameComplete(RembrelFrameBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(videoListLock_);
    if (std::find(videoBuffers_.begin(), videoBuffers_.end(), buffer) != videoBuffers_.end())
        (void)videoPool_.Push(buffer, dataStop_);
}

void RembrelConnection::AudioFrameComplete(RembrelFrameBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(audioListLock_);
    if (std::find(audioBuffers_.begin(), audioBuffers_.end(), buffer) != audioBuffers_.end())
        (void)audioPool_.Push(buffer, dataStop_);
    else if (!audioBuffers_.empty())
        MF_LOG() << "verify";
}

} // namespace orvanti::rembrel::sdk

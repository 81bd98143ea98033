/*
 * Serves one Cast sender: a listener thread per TCP socket runs the TLS control messages, and a
 * single data thread receives the media over UDP and hands frames to the host. An OFFER travels
 * from RunSession through the channel session into StartMirroring, which binds a UDP port, starts
 * the data thread and returns the ANSWER text. The threads meet in shared_, which carries the
 * joined, closed and data-thread flags, while offerLock_ keeps starting and stopping the data
 * thread apart. Frame buffers come from the host, pass through the two pools and return through
 * the FrameComplete calls. Stopping raises the flags, wakes the pools and joins the data thread
 * before the socket and stream settings are touched again.
 */
#include "libs/googlecast/RembrelConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelDatagramRoute.h"
#include "libs/googlecast/RembrelLogLimiter.h"
#include "libs/googlecast/RembrelServer.h"
#include "libs/googlecast/RembrelSourcePort.h"
#include "libs/runtime/clock.h"
#include "libs/runtime/log.h"
#include "libs/runtime/text.h"

namespace orvanti::rembrel::sdk {

namespace {

// Together these time the heartbeat of a streaming sender: one silent wait of 2000 ms brings a
// PING, and the third in a row, after about 6 s, ends the channel. Whatever becomes readable in
// between starts the count again.
constexpr int kSilenceMs = 2000;
constexpr int kSilencesBeforePing = 1;
constexpr int kSilencesBeforeEnd = 3;
constexpr int kReadChunkBytes = 4096;

// Best effort: a refused option is ignored and the socket is used as it is. Without TCP_NODELAY
// the short replies could be held back to be merged with later ones.
void SetSocketOptions(int socket)
{
    // The current flags are read first because F_SETFL replaces the whole set; when they cannot be
    // read, the blocking mode stays as it was.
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
    , lastStreamingNs_(GetTimeNanoseconds())
{
    // The thread is only described here and runs from Start(). The streaming time begins at
    // construction, so a new channel does not rank as the idlest one before it has done anything.
    thread_.run = &RembrelSubConnection::listener_process;
    thread_.argument = this;
    thread_.name = "Orvanti Rembrel listener Thread";
}

// The order matters: the shutdown wakes a listener blocked in poll or a read, the stop flag ends
// its loop, and the join waits for it. The descriptor is closed last, since its number could
// otherwise go to a new socket while the listener still used it.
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

// Asks the channel to end without waiting for it. The mark takes it out of the live count at once,
// while socket and object stay until the listener has finished and DeleteFinishedSubConnections or
// the owner's destructor deletes them.
void RembrelSubConnection::Evict()
{
    evicted_ = true;
    ::shutdown(socket_, SHUT_RDWR);
}

bool RembrelSubConnection::listener_process(void* subConnection)
{
    auto* self = static_cast<RembrelSubConnection*>(subConnection);
    self->RunSession();
    // Set after RunSession has returned, when its session and TLS objects are already gone, so
    // whoever deletes a finished channel has next to nothing left to wait for in the join.
    self->finished_ = true;
    return false;
}

// Runs one channel from the TLS handshake to its end. Each early return just leaves the thread
// finished; the socket is closed by the destructor, not here.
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
    auto write = [&tls](const std::vector<cast_channel::CastMessage>& messages) {
        for (const auto& message : messages) {
            // A broken connection shows at the next read.
            const std::string frame = FrameCastMessage(message);
            (void)tls->Write(frame.data(), static_cast<int>(frame.size()));
        }
    };
    RembrelChannelSession session(
        shared,
        [] {
            // The server is looked up at each request rather than kept, so a request made while
            // there is none gets an empty map.
            RembrelServer* server = RembrelServer::Existing();
            return server ? server->TxtSnapshot() : std::map<std::string, std::string>();
        },
        RembrelChannelSession::Clock(), owner_,
        [&write](std::vector<cast_channel::CastMessage>& messages) {
            // Used in the middle of HandleFrame. Clearing keeps these messages from going out a
            // second time in the write(replies) that follows it.
            write(messages);
            messages.clear();
        });
    CastFrameReader reader;
    std::vector<uint8_t> chunk(kReadChunkBytes);
    std::vector<cast_channel::CastMessage> replies;
    int silences = 0;
    bool peerClosed = false;
    // Taken once the handshake is done, so the time TLS needed does not count against the limit
    // for the first CONNECT.
    const int64_t handshakeNs = GetTimeNanoseconds();
    int64_t lastMessageNs = handshakeNs;
    while (!thread_.stop.load()) {
        // Bytes already taken into the TLS layer no longer make the socket readable, so polling
        // now could wait for data that is in hand.
        if (!tls->Pending()) {
            const int64_t now = GetTimeNanoseconds();
            // Before a CONNECT the earlier of two deadlines holds, so other messages cannot
            // stretch the connect limit. Afterwards only the idle limit counts, from the last
            // complete message; bytes of an unfinished frame do not extend it.
            const int64_t idleEnd = session.Connected()
                                        ? lastMessageNs + kIdleLimitNs
                                        : std::min(lastMessageNs + kIdleLimitNs, handshakeNs + kConnectLimitNs);
            if (now >= idleEnd)
                break;
            // Rounded up to whole milliseconds: with 1 ns left, (1 + 999999) / 1000000 gives 1 ms,
            // where plain division would give 0 and make the loop spin until the deadline. With 5
            // s left the wait is capped at 2000 ms.
            const int wait = static_cast<int>(std::min<int64_t>(kSilenceMs, (idleEnd - now + 999999) / 1000000));
            pollfd p{socket_, POLLIN, 0};
            const int ready = ::poll(&p, 1, wait);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready == 0) {
                if (session.CloseSilentSender())
                    break;
                // Only a whole silence counts, and only a streaming sender must keep talking.
                if (wait < kSilenceMs || !shared.joined.load())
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
            // A signal cut the wait short. The next turn works out the remaining time afresh, and
            // the count of silences stays as it is.
            if (ready < 0)
                continue;
        }
        // Readable data of whatever kind ends the run of silences, even when it completes no
        // frame.
        silences = 0;
        const int n = tls->Read(chunk.data(), static_cast<int>(chunk.size()));
        if (n <= 0) {
            // Only a read of 0 leads to the TLS shutdown after the loop; errors, time limits and
            // an ended session leave without it.
            peerClosed = n == 0;
            break;
        }
        // One read may bring several frames or a piece of one. Feed reports how much it used and
        // the rest is fed again, while a partial frame waits in the reader for the next read. Once
        // the session ends, the remainder of the chunk is dropped.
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
                // Written before the end is acted on, so the reply to the last message still goes
                // out.
                write(replies);
                end = session.Ended();
                // Read after handling and writing, so a slow step such as starting the mirroring
                // does not use up the idle time. The streaming time moves only while the data
                // thread runs, which is what the eviction ranking compares.
                lastMessageNs = GetTimeNanoseconds();
                if (shared.dataThreadRunning.load())
                    lastStreamingNs_ = lastMessageNs;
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
    // NI_NUMERICHOST formats the address without asking a resolver; on failure senderIp_ stays
    // empty.
    char text[1025] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sender_), sizeof(sender_), text, sizeof(text), nullptr, 0,
                      NI_NUMERICHOST)
        == 0)
        senderIp_ = text;
    clientId_ = GenerateSessionUuid();
    dataThread_.run = &RembrelConnection::data_process;
    dataThread_.argument = this;
    dataThread_.name = "Orvanti Rembrel data Thread";
    shared_.transportId = clientId_;
    // Checked once per connection. When it fails the connection still exists, but RunSession
    // returns before any handshake.
    hasCredentials_ = UsableCredentials(settings_.certFile, settings_.keyFile);
    if (!hasCredentials_)
        MF_LOG() << "error credential";
}

// Channels go first, because their listeners can call StartMirroring on this object; with the last
// one joined, nothing in them can start the data thread again after it is stopped. Each is deleted
// outside the list lock, as the delete waits for its listener.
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
    std::lock_guard<std::mutex> lock(offerLock_);
    StopDataThreadLocked();
}

// Takes over the socket in both outcomes: on -1 the deleted channel has already closed it, so the
// caller must not close it again. The channel is listed before its thread starts, so a listener
// that runs belongs to a listed channel.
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
        // The entry is still in the list here: DeleteFinishedSubConnections takes only finished
        // channels, and one whose thread did not start has not become finished.
        subConnections_.erase(std::find(subConnections_.begin(), subConnections_.end(), sub));
        delete sub;
        return -1;
    }
    return 0;
}

// Takes one finished channel per turn and deletes it unlocked. The search begins anew each time
// because the list may have changed while the lock was free.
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

// Leaves out channels that are over or told to go, which SubConnectionCount still includes. With
// three channels, one of them evicted but still winding down, this gives 2 and the other 3.
size_t RembrelConnection::LiveSubConnectionCount()
{
    std::lock_guard<std::mutex> lock(subConnectionsLock_);
    return static_cast<size_t>(std::count_if(subConnections_.begin(), subConnections_.end(),
                                             [](RembrelSubConnection* s) { return !s->Finished() && !s->Evicted(); }));
}

// Picks the live channel whose streaming time lies furthest back; on a tie the one added earlier
// goes. False means there was no live channel to evict. The place in the list is freed only when
// the channel is later deleted.
bool RembrelConnection::EvictIdlestSubConnection()
{
    std::lock_guard<std::mutex> lock(subConnectionsLock_);
    RembrelSubConnection* idlest = nullptr;
    for (RembrelSubConnection* s : subConnections_) {
        if (!s->Finished() && !s->Evicted() && (!idlest || s->LastStreamingNs() < idlest->LastStreamingNs()))
            idlest = s;
    }
    if (!idlest)
        return false;
    idlest->Evict();
    return true;
}

// Marks the connection closed for the server and wakes its listeners so that they end. The data
// thread is not stopped here; the destructor does that.
void RembrelConnection::Evict()
{
    shared_.closed = true;
    std::lock_guard<std::mutex> lock(subConnectionsLock_);
    for (RembrelSubConnection* s : subConnections_)
        s->Evict();
}

// Ranks this connection by recent streaming. A running data thread gives INT64_MAX, above any
// clock value; otherwise the latest of its channels counts, and a connection without channels
// gives 0, the oldest rank.
int64_t RembrelConnection::LastStreamingNs()
{
    if (shared_.dataThreadRunning.load())
        return INT64_MAX;
    std::lock_guard<std::mutex> lock(subConnectionsLock_);
    int64_t last = 0;
    for (RembrelSubConnection* s : subConnections_)
        last = std::max(last, s->LastStreamingNs());
    return last;
}

// ---------------------------------------------------------------- mirroring

void RembrelConnection::StopMirroring()
{
    std::lock_guard<std::mutex> lock(offerLock_);
    StopDataThreadLocked();
}

// The caller holds offerLock_. RunDataSession itself does not take that lock, so the join cannot
// block on it. Calling this with no thread started is harmless: the join is skipped and the rest
// only resets state.
void RembrelConnection::StopDataThreadLocked()
{
    dataStop_ = true;
    dataThread_.stop = true;
    // Woken after the flags are raised, so a waiter in a pool finds the stop set when it looks
    // again instead of going back to sleep.
    videoPool_.WakeAll();
    audioPool_.WakeAll();
    if (dataThreadStarted_) {
        dataThread_.Join();
        dataThreadStarted_ = false;
    }
    shared_.dataThreadRunning = false;
    // Done after the join, because the data thread closes the same socket on its own way out and
    // udpSocket_ has no lock of its own.
    CloseUdpSocket();
}

// Clears the copies in both stream settings too, so none is left naming a closed descriptor. A
// second call finds -1 and closes nothing.
void RembrelConnection::CloseUdpSocket()
{
    if (udpSocket_ >= 0)
        ::close(udpSocket_);
    udpSocket_ = -1;
    audio_.socket = -1;
    video_.socket = -1;
    udpPort_ = 0;
}

std::string RembrelConnection::StartMirroring(const nlohmann::ordered_json& payload)
{
    static const char* const kLogAs = "orvanti::rembrel::sdk::RembrelSubConnection::listener_process";
    std::lock_guard<std::mutex> lock(offerLock_);
    // A new OFFER replaces the running session. The old thread must be gone before the settings
    // below are overwritten, since it reads them without a lock.
    StopDataThreadLocked();
    MirroringOffer offer;
    ReadMirroringOffer(payload, &offer, &audio_, &video_, &videoWidth_, &videoHeight_);
    senderUdpPort_ = offer.senderUdpPort;

    // No lookup of the host's own name here: the answer does not carry it, and
    // a resolver that does not answer held the rejoin back for its whole time-out.
    const int first = RembrelServer::NextStreamingPort();
    // Nothing would be delivered: no port is held and no host client made.
    if (!OfferHasPlayableStream(offer, audio_, video_))
        return ErrorAnswerText(offer.seqNum);
    // With a first port of 65534 the search tries 65534, 65535 and then kStreamingPortBase + 2.
    int port = first;
    // A port still bound (by this or an older session) is skipped; the search
    // wraps as the counter does.
    for (int tried = 0; tried < kPortSearchSpan;
         ++tried, port = port >= 65535 ? RembrelServer::kStreamingPortBase + 2 : port + 1) {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Uses up one try just like a taken port, so the search still ends after kPortSearchSpan
        // rounds.
        if (s < 0)
            continue;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_addr.s_addr = htonl(INADDR_ANY);
        any.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof(any)) == 0) {
            udpSocket_ = s;
            break;
        }
        ::close(s);
    }
    if (udpSocket_ < 0) {
        MF_LOG_AS(kLogAs) << "binding port range excedeed the limit";
        return ErrorAnswerText(offer.seqNum);
    }
    udpPort_ = port;
    // The address is that of the control connection; only the port comes from the OFFER. Both
    // streams share the one socket and are told apart by SSRC on arrival.
    sockaddr_in sender = sender_;
    sender.sin_port = htons(static_cast<uint16_t>(senderUdpPort_));
    for (FrameReceiverSettings* settings : {&audio_, &video_}) {
        settings->socket = udpSocket_;
        settings->senderAddress = sender;
    }

    // The stop above left both flags raised; a thread started with them would end before receiving
    // anything.
    dataStop_ = false;
    dataThread_.stop = false;
    // The silence rule counts from the start of streaming.
    shared_.lastHeardNs = GetTimeNanoseconds();
    shared_.dataThreadRunning = true;
    if (!dataThread_.Start()) {
        MF_LOG_AS(kLogAs) << "data thread cannot start";
        shared_.dataThreadRunning = false;
        CloseUdpSocket();
        return ErrorAnswerText(offer.seqNum);
    }
    // Tells the next stop that there is a thread to join.
    dataThreadStarted_ = true;
    // A pause, not a handshake: the ANSWER goes out whether or not the host has accepted the
    // client by then. Datagrams that come early wait in the bound socket.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return AnswerText(offer, audio_, video_, port);
}

bool RembrelConnection::data_process(void* connection)
{
    static_cast<RembrelConnection*>(connection)->RunDataSession();
    return false;
}

// Joins the host, sets up decoders, receivers and pools, receives until an end condition, then
// takes everything down. Past the join there is no early return, so the DeInit and drop calls
// follow even when streaming never got going.
void RembrelConnection::RunDataSession()
{
    std::wstring name;
    {
        // Copied under the lock so that the host callback below runs without it and cannot hold up
        // a CONNECT that replaces the name.
        std::lock_guard<std::mutex> lock(shared_.displayNameLock);
        name = shared_.displayName;
    }
    RembrelConnectionInterface* client = host_ ? host_->CBClientJoin(clientId_, name, senderIp_) : nullptr;
    // Without a host, or when it gives no client, nothing has been set up yet and the port is all
    // there is to give back.
    if (!client) {
        CloseUdpSocket();
        return;
    }
    // From here RunSession counts silences and sends PINGs on this sender's channels.
    shared_.joined = true;
    // What both streams of this sender may hold together; outlives them.
    SenderBudget budget;
    auto audioReceiver
        = std::make_unique<FrameReceiver>(audio_, kEventMediaAudio, DefaultTickClock::GetInstance(), &budget);
    auto videoReceiver
        = std::make_unique<FrameReceiver>(video_, kEventMediaVideo, DefaultTickClock::GetInstance(), &budget);
    SourcePortPin pin(video_);
    // One buffer serves both streams in turn, sized for video; audio is pulled with its own
    // smaller limit.
    std::vector<uint8_t> frame(kVideoBufferBytes, 0);
    client->CBNotify(ENUM_INTERFACE_NOTIFY_MIRROR);
    const bool video = video_.codec == kCodecH264 || video_.codec == kCodecVp8;
    const bool audio = audio_.codec == kCodecAac || audio_.codec == kCodecOpus;
    if (video)
        client->CBInitVideo(true, video_.codec == kCodecH264 ? ENUM_INTERFACE_DATA_H264 : ENUM_INTERFACE_DATA_VP8, 0, 0);
    if (audio)
        client->CBInitAudio(true, audio_.codec == kCodecAac ? ENUM_INTERFACE_DATA_AAC : ENUM_INTERFACE_DATA_OPUS, 0, 0,
                            0, 0);
    FillPools(client, video, audio);
    FrameDelivery delivery(client, this, &videoPool_, kVideoBufferBytes, &audioPool_, kAudioBufferBytes, dataStop_,
                           video_.codec, audio_.codec, audio_.sampleRate, audio_.channels);
    // With AAC or no audio this is true at once and no marker is sent. With Opus the marker goes
    // first, and if it cannot be delivered, receiving is skipped and the teardown follows.
    const bool started = !(audio && audio_.codec == kCodecOpus) || delivery.SendOpusMarker();
    if (started && !dataStop_.load()) {
        StreamIntake intake{*audioReceiver, *videoReceiver, delivery, pin, frame, audio, video};
        ReceiveDatagrams(intake);
    }

    // Lowered first, so the listeners stop counting silences while the teardown runs.
    shared_.joined = false;
    frame = std::vector<uint8_t>();
    CloseUdpSocket();
    {
        // The list is emptied before the pool is flushed. AudioFrameComplete accepts only listed
        // buffers, so one returned after this point cannot get back into the pool; in the other
        // order it could slip in behind the flush. Video does the same below.
        std::lock_guard<std::mutex> lock(audioListLock_);
        audioBuffers_.clear();
    }
    audioPool_.Flush();
    // Both kinds are always ended with these types, whatever was set up.
    client->CBDeInitAudio(true, ENUM_INTERFACE_DATA_AAC);
    {
        std::lock_guard<std::mutex> lock(videoListLock_);
        videoBuffers_.clear();
    }
    videoPool_.Flush();
    client->CBDeInitVideo(true, ENUM_INTERFACE_DATA_H264);
    if (host_)
        host_->CBClientDrop(client);
    // Both receivers were given the address of the budget, a local of this function, so they end
    // while it still exists.
    videoReceiver.reset();
    audioReceiver.reset();
}

void RembrelConnection::FillPools(RembrelConnectionInterface* client, bool video, bool audio)
{
    if (video) {
        videoPool_.Flush();
        // Held during the host's allocation call. VideoFrameComplete takes the same lock, so the
        // host must not return a buffer from inside that call.
        std::lock_guard<std::mutex> lock(videoListLock_);
        videoBuffers_.clear();
        CBVideoDataStruct_ description;
        description.dataType = video_.codec == kCodecH264 ? ENUM_INTERFACE_DATA_H264 : ENUM_INTERFACE_DATA_VP8;
        description.rotation = description.memType = description.width = description.height = 0;
        description.cropWidth = description.cropHeight = description.stride = 0;
        description.timestamp = 0.0;
        description.size = kVideoBufferBytes;
        description.isMirror = true;
        description.movieDuration = -1.0;
        description.isKeyFrame = false;
        const int count = client->CBAllocateVideo(description, kVideoPoolBound, videoBuffers_);
        // The host's count and the list may disagree, and the smaller wins: a count of 3 with 5
        // entries gives 3, a count of 8 with 5 entries gives 5, and a negative count gives 0.
        const size_t made = std::min(videoBuffers_.size(), static_cast<size_t>(std::max(count, 0)));
        for (size_t i = 0; i < made; ++i) {
            RembrelFrameBuffer* buffer = videoBuffers_[i];
            buffer->carriedValue = 0;
            // The size comes from the OFFER, as the description passed above carries 0 for width
            // and height.
            buffer->sampleRateOrWidth = videoWidth_;
            buffer->channelsOrHeight = videoHeight_;
            if (!videoPool_.Push(buffer, dataStop_))
                break;
        }
    }
    if (audio) {
        audioPool_.Flush();
        std::lock_guard<std::mutex> lock(audioListLock_);
        audioBuffers_.clear();
        CBAudioDataStruct_ description{};
        description.size = kAudioBufferBytes;
        description.sampleFreq = audio_.sampleRate;
        description.channels = audio_.channels;
        description.timestamp = 0.0;
        description.movieDuration = -1;
        description.isMirror = true;
        description.dataType = audio_.codec == kCodecAac ? ENUM_INTERFACE_DATA_AAC : ENUM_INTERFACE_DATA_OPUS;
        const int count = client->CBAllocateAudio(description, kAudioPoolBound, audioBuffers_);
        const size_t made = std::min(audioBuffers_.size(), static_cast<size_t>(std::max(count, 0)));
        for (size_t i = 0; i < made; ++i) {
            audioBuffers_[i]->carriedValue = 0;
            if (!audioPool_.Push(audioBuffers_[i], dataStop_))
                break;
        }
    }
}

// One turn sends the reports that are due, hands over at most one frame per stream, then waits for
// one datagram. It returns on a stop, a failed delivery, a socket error or a sender silent for too
// long.
void RembrelConnection::ReceiveDatagrams(StreamIntake& intake)
{
    static const char* const kLogAs = "orvanti::rembrel::sdk::RembrelConnection::data_process";
    TickClock* clock = DefaultTickClock::GetInstance();
    std::vector<uint8_t> datagram(kDatagramBytes);
    // Counts waits without a datagram. The test comes before the increment and uses >, so with a
    // limit of 3 the fifth silent wait in a row ends the session.
    int silentWaits = 0;
    // A second measure of silence: a flow of dropped datagrams keeps poll from timing out, so
    // silentWaits would not grow, but this time still ages.
    int64_t lastAcceptedUs = clock->Now();
    // Report and feedback accumulators: audio, then video.
    int64_t reportUs[2] = {0, 0};
    int64_t feedbackUs[2] = {0, 0};
    FrameReceiver* receivers[2] = {&intake.audio, &intake.video};
    LogLimiter foreignLog(kDropLogIntervalUs);
    LogLimiter ssrcLog(kDropLogIntervalUs);
    LogLimiter invalidLog(kDropLogIntervalUs);
    LogLimiter portLog(kDropLogIntervalUs);
    while (!dataStop_.load()) {
        const int64_t t0 = clock->Now();
        for (int i = 0; i < 2; ++i) {
            // A stream that has received nothing yet keeps its timers at 0, so its intervals count
            // from its first data.
            if (!receivers[i]->HasReceived())
                reportUs[i] = feedbackUs[i] = 0;
        }
        for (int i = 0; i < 2; ++i) {
            if (reportUs[i] >= kReportIntervalUs) {
                // Set to 0 rather than reduced by the interval, so a late turn does not bring two
                // reports close together.
                reportUs[i] = 0;
                receivers[i]->SendReceptionReport();
            }
            if (feedbackUs[i] >= receivers[i]->FeedbackWaitTime()) {
                feedbackUs[i] = 0;
                receivers[i]->RefreshFeedback();
            }
        }
        size_t length = 0;
        int64_t playoutUs = 0;
        bool keyFrame = false;
        if (intake.video.PullFrame(intake.frame.data(), intake.frame.size(), &length, &playoutUs, &keyFrame)
            == FrameReceiver::kFrameWritten) {
            // The pin learns the port of a completed frame before delivery, and also when video is
            // not set up.
            intake.pin.FrameFrom(intake.video.LastFrameSourcePort());
            if (intake.videoOn && !intake.delivery.DeliverVideo(intake.frame.data(), length, playoutUs, keyFrame))
                break;
        }
        // The pull stands first in the condition, so audio frames are taken out of the receiver
        // even when audio is off; only the delivery is skipped.
        if (intake.audio.PullFrame(intake.frame.data(), kAudioBufferBytes, &length, &playoutUs, &keyFrame)
                == FrameReceiver::kFrameWritten
            && intake.audioOn && !intake.delivery.DeliverAudio(intake.frame.data(), length, playoutUs))
            break;

        // The time limit also bounds how long a stop request or a due report waits when nothing
        // arrives.
        pollfd p{udpSocket_, POLLIN, 0};
        const int ready = ::poll(&p, 1, kSilentWaitMs);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready == 0) {
            if (silentWaits > kSilentWaitsBeforeEnd)
                break;
            ++silentWaits;
        } else if (ready > 0) {
            // Keeps the bytes behind a short datagram zero instead of leftovers from a longer one
            // before it.
            std::fill(datagram.begin(), datagram.end(), 0);
            sockaddr_in from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t n = ::recvfrom(udpSocket_, datagram.data(), datagram.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0)
                break;
            if (from.sin_family != AF_INET || from.sin_addr.s_addr != sender_.sin_addr.s_addr) {
                // Only the sender's own address may feed the stream or learn our reports.
                if (foreignLog.Allow()) {
                    char text[INET_ADDRSTRLEN] = {};
                    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
                    MF_LOG_AS(kLogAs) << "Dropping packet from a host other than the sender: " << text;
                }
                // Others' datagrams do not keep a silent sender's session alive.
                if (clock->Now() - lastAcceptedUs >= kSilenceEndUs)
                    break;
            } else if (!intake.pin.Accepts(ntohs(from.sin_port))) {
                // Another port of the sender's address: only a checked key frame moves the stream there.
                const uint16_t port = ntohs(from.sin_port);
                if (intake.pin.Probe(port, datagram.data(), static_cast<size_t>(n))) {
                    MF_LOG_AS(kLogAs) << "The sender's stream moved to port " << port;
                    // Both report addresses move together, as audio and video come from the same
                    // sender socket in this session.
                    video_.senderAddress.sin_port = from.sin_port;
                    audio_.senderAddress.sin_port = from.sin_port;
                    // What the pin kept while checking the new port goes to the video receiver
                    // now, past the routing below.
                    for (const std::vector<uint8_t>& held : intake.pin.TakeHeld())
                        (void)intake.video.ReceivePacket(held.data(), held.size(), port);
                    silentWaits = 0;
                    lastAcceptedUs = clock->Now();
                } else {
                    if (portLog.Allow())
                        MF_LOG_AS(kLogAs) << "Dropping packet from another port of the sender: " << port;
                    if (clock->Now() - lastAcceptedUs >= kSilenceEndUs)
                        break;
                }
            } else {
                // Both measures restart before routing, so a datagram from the accepted port keeps
                // the session alive even if it is then dropped as invalid or for its SSRC.
                silentWaits = 0;
                lastAcceptedUs = clock->Now();
                // A sender that offered port 0 gets its reports on the port it sends from.
                if (video_.senderAddress.sin_port == 0)
                    video_.senderAddress.sin_port = from.sin_port;
                if (audio_.senderAddress.sin_port == 0)
                    audio_.senderAddress.sin_port = from.sin_port;
                const RoutedDatagram routed = RouteDatagram(datagram.data(), static_cast<size_t>(n),
                                                            video_.senderSsrc, audio_.senderSsrc);
                const uint16_t port = ntohs(from.sin_port);
                if (routed.route == DatagramRoute::kVideo) {
                    (void)intake.video.ReceivePacket(datagram.data(), static_cast<size_t>(n), port);
                } else if (routed.route == DatagramRoute::kAudio) {
                    (void)intake.audio.ReceivePacket(datagram.data(), static_cast<size_t>(n), port);
                } else if (routed.route == DatagramRoute::kInvalid) {
                    if (invalidLog.Allow())
                        MF_LOG_AS(kLogAs) << "Invalid RTP packet.";
                } else if (ssrcLog.Allow()) {
                    MF_LOG_AS(kLogAs) << "Dropping packet with a non matching sender SSRC: " << routed.ssrc;
                }
            }
        }
        // The length of the whole turn, wait included, goes to all four timers: a turn of 10,000
        // µs brings each 10,000 closer to its limit.
        const int64_t elapsed = clock->Now() - t0;
        for (int i = 0; i < 2; ++i) {
            reportUs[i] += elapsed;
            feedbackUs[i] += elapsed;
        }
    }
}

// Takes a buffer back from delivery or the host. The pointer is only compared with the list, not
// followed, so one from an ended session is ignored. The push happens under the list lock, so the
// teardown either sees the buffer in the pool and flushes it, or has already unlisted it.
void RembrelConnection::VideoFrameComplete(RembrelFrameBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(videoListLock_);
    if (std::find(videoBuffers_.begin(), videoBuffers_.end(), buffer) != videoBuffers_.end())
        (void)videoPool_.Push(buffer, dataStop_);
}

// Works like the video side, with a log line for an unknown buffer while the list has entries.
// After the teardown has emptied the list, late returns are dropped without a word.
void RembrelConnection::AudioFrameComplete(RembrelFrameBuffer* buffer)
{
    std::lock_guard<std::mutex> lock(audioListLock_);
    if (std::find(audioBuffers_.begin(), audioBuffers_.end(), buffer) != audioBuffers_.end())
        (void)audioPool_.Push(buffer, dataStop_);
    else if (!audioBuffers_.empty())
        MF_LOG() << "verify";
}

} // namespace orvanti::rembrel::sdk

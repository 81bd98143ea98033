/*
 * Serves one sender's control sockets: each socket gets a stream object with its own receive
 * thread, and the streams share one connection object. Received bytes collect in a buffer, pass
 * through frame decoding once control keys are set, are cut into requests, and are then routed and
 * answered on the same socket. The connection keeps what the streams share, such as identity,
 * password, nonce, volume and player, guarded by separate mutexes. The host gets a client only
 * when Join finds the identity complete. Teardown runs the other way: streams and their threads
 * first, then player and sessions, and the host's client last.
 */
#include "libs/airplay/RzPelorusConnection.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netinet/tcp.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/airplay/PelorusControlChannel.h"
#include "libs/airplay/PelorusKeyExchange.h"
#include "libs/airplay/PelorusReceiverInfo.h"
#include "libs/airplay/PelorusSrp.h"
#include "libs/airplay/PelorusStreamState.h"
#include "libs/airplay/RzYouTubeVideoSession.h"
#include "libs/airplay/urlplayback/OrvantiPlayerEngine.h"
#include "libs/airplay/PelorusbplistParser.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/runtime/log.h"
#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

namespace {

// Upper bound of one recv, not of a request: longer requests grow in received_ over several reads.
constexpr size_t kReceiveChunk = 64 * 1024;
// Pipelined requests answered from one read before the loop looks at its
// stop flag and time-outs again; the rest wait in the buffer, unread.
constexpr int kMaxRequestsPerRead = 32;

// Thread entry of a stream. `finished` is set as the last access to the stream, so whoever sees it
// true knows that the loop and the shutdown are over.
int ReceiveThreadBody(void* argument)
{
    auto* stream = static_cast<SubConnectionParam*>(argument);
    stream->Client_proccess(stream->socket_);
    // The sender sees the end now; the descriptor goes with the stream object.
    ::shutdown(stream->socket_, SHUT_RDWR);
    stream->finished = true;
    return 0;
}

// Lower-case hex digest, 32 characters for MD5, or an empty string when the digest fails.
// VerifyDigest compares this text byte by byte, so the letter case matters.
std::string MD5Hex(const void* bytes, size_t length)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes, length, digest, &size, EVP_md5(), nullptr) != 1)
        return std::string();
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // High half of the byte first: 0x3f gives "3" and then "f".
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

std::string MD5Hex(const std::string& text)
{
    return MD5Hex(text.data(), text.size());
}

// A Digest parameter: from one character behind "=" (the opening quote) up
// to the nearest quote or comma.
std::string DigestParameter(const std::string& value, const char* key)
{
    // With the text realm="AirPlay" and the key "realm=", `at` is 0 and `start` is 0 + 6 + 1 = 7,
    // the "A". The closing quote at 14 ends the value, so seven characters are returned.
    const size_t at = value.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + std::strlen(key) + 1;
    // Covers a key at the very end of the text, where `start` would lie behind the last character
    // and substr could throw.
    if (start >= value.size())
        return std::string();
    size_t end = value.find_first_of("\",", start);
    if (end == std::string::npos)
        end = value.size();
    return value.substr(start, end - start);
}

// Linux wide strings hold code points; UTF-16 surrogate pairs are joined.
std::wstring DecodeClientName(const std::string& utf8)
{
    size_t units = 0;
    uint16_t* u16 = Utf8ToUtf16(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(), nullptr, &units);
    if (!u16)
        return std::wstring();
    // The units are copied into the wide string before the malloc'ed array is freed.
    const std::wstring name = Utf16ToWide(u16, units);
    std::free(u16);
    return name;
}

// Reads an atomic server setting through a member pointer. The fallback applies when no server
// object exists, so streams and connections keep working limits without one.
template <typename T>
T FromServer(std::atomic<T> RzPelorusServer::*setting, T fallback)
{
    RzPelorusServer* server = RzPelorusServer::Existing();
    return server ? (server->*setting).load() : fallback;
}

} // namespace

// ---------------------------------------------------------------- SubConnectionParam

SubConnectionParam::SubConnectionParam(RzPelorusConnection* connection)
    : acceptedAt_(std::chrono::steady_clock::now())
    , connection_(connection)
{
}

// Must not run on the stream's own receive thread, because it joins that thread. Everything the
// loop uses, such as keys, SRP state and the descriptor, is released only after the join.
SubConnectionParam::~SubConnectionParam()
{
    // The shutdown inside wakes a receive loop sitting in poll, so the join below need not wait
    // for the poll to time out. The descriptor stays open until the thread is gone, which keeps
    // its number from being reused under the running loop.
    RequestStop();
    senders_.Close();
    if (thread_) {
        ThreadHandle::Join(thread_);
        ThreadHandle::Free(thread_);
        thread_ = nullptr;
    }
    // Stream threads end before the socket and its pairing state go.
    streams_.reset();
    photos_.reset();
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
    KeyExchange().ReleaseSession(*this);
    delete srp_;
    delete pairingSession_;
    // A plain memset on an object about to vanish may be optimised away; OPENSSL_cleanse is not.
    OPENSSL_cleanse(readKey_, sizeof(readKey_));
    OPENSSL_cleanse(writeKey_, sizeof(writeKey_));
}

// The flag is set before the shutdown, so a loop woken by the shutdown already finds `stop` true.
// The socket is not closed here; that is left to the destructor.
void SubConnectionParam::RequestStop()
{
    stop = true;
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
}

// The peer's port in host byte order, or -1 without a socket or when getpeername fails, for
// instance after the peer has gone.
int SubConnectionParam::PeerPort() const
{
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    if (socket_ < 0 || ::getpeername(socket_, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return -1;
    return ntohs(peer.sin_port);
}

std::string SubConnectionParam::SessionId() const
{
    std::lock_guard<std::mutex> lock(sessionLock_);
    return sessionId_;
}

// Switches the stream to encrypted framing. The peer's port, stored last, is the mark
// ProcessBuffered checks before each request. The request being handled keeps the `encrypted`
// value it was taken with, so its own answer still goes out in the form it came in.
void SubConnectionParam::SetControlKeys(const uint8_t readKey[16], const uint8_t readIv[16],
                                        const uint8_t writeKey[16], const uint8_t writeIv[16])
{
    std::lock_guard<std::mutex> lock(writeLock_);
    std::memcpy(readKey_, readKey, 16);
    std::memcpy(readIv_, readIv, 16);
    std::memcpy(writeKey_, writeKey, 16);
    std::memcpy(writeIv_, writeIv, 16);
    encryptedPort_ = PeerPort();
}

int SubConnectionParam::SendAnswer(const PelorusRequest& request, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int sent = SendFormatted(request, nullptr, format, args);
    va_end(args);
    return sent;
}

int SubConnectionParam::SendAnswerWithBody(const PelorusRequest& request, const std::string& body, const char* format,
                                           ...)
{
    va_list args;
    va_start(args, format);
    const int sent = SendFormatted(request, &body, format, args);
    va_end(args);
    return sent;
}

// The body is appended after formatting, so it may hold percent signs and zero bytes. No length is
// added here: the caller's format must state the Content-Length itself.
int SubConnectionParam::SendFormatted(const PelorusRequest& request, const std::string* body, const char* format,
                                      va_list args)
{
    std::string text = FormatTextV(format, args);
    if (body)
        text += *body;
    const int sent = SendEventMessage(request.encrypted, text, "orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest");
    // Answers can carry pairing or key material, so the assembled text is wiped once it is sent.
    OPENSSL_cleanse(&text[0], text.size());
    return sent;
}

// The lock covers both the flag and the 101 answer. A thread that sees reverseChannel and calls
// SendOnReverse therefore waits until the 101 has been sent, and its message cannot overtake the
// upgrade. SendOnReverse must not be called from in here, as it takes the same lock.
void SubConnectionParam::OpenReverseChannel(const PelorusRequest& request)
{
    std::lock_guard<std::mutex> lock(upgradeLock_);
    reverseChannel = true;
    (void)SendAnswer(request,
                     "%s 101 Switching Protocols\r\nUpgrade: PTTH/1.0\r\nConnection: Upgrade\r\n"
                     "Content-Length: 0\r\n\r\n",
                     request.protocol.c_str());
}

int SubConnectionParam::SendOnReverse(bool encrypted, const std::string& message, const char* where)
{
    std::lock_guard<std::mutex> lock(upgradeLock_);
    return SendEventMessage(encrypted, message, where);
}

// A result below 1 counts as failure. The exchange on sendFailed lets only the first failing
// sender shut the socket down, even when several threads send at once.
int SubConnectionParam::SendEventMessage(bool encrypted, const std::string& message, const char* where)
{
    const int sent = SendControlMessage(writeLock_, static_cast<int>(message.size()), encrypted, writeKey_, writeIv_,
                                        socket_, message.data());
    if (sent < 1) {
        MF_LOG_AS(where) << "socket send error";
        // A peer that does not take its answers loses the socket: the receive
        // loop ends and the stream object is cleaned up.
        if (!sendFailed.exchange(true) && socket_ >= 0)
            ::shutdown(socket_, SHUT_RDWR);
    }
    return sent;
}

// Receive loop of one stream. It ends on stop, a send failure, a socket error or end of data, a
// refused request, or silence from the sender. Only the silence case also removes the connection's
// other streams.
int SubConnectionParam::Client_proccess(int socket)
{
    auto lastData = std::chrono::steady_clock::now();
    bool timedOut = false;
    std::vector<char> chunk(kReceiveChunk);
    while (!stop && !sendFailed) {
        // Complete requests may still sit in the buffer after a full batch. Polling first would
        // wait for new bytes although there is work to do, so the batch goes on at once, after the
        // loop condition has been checked again.
        if (pending_) {
            if (ProcessBuffered(false) < 0)
                break;
            continue;
        }
        // The one-second limit lets the loop look at `stop`, the body wait and the silence limit
        // even when no data comes.
        pollfd p{socket, POLLIN, 0};
        const int ready = ::poll(&p, 1, 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            break;
        const auto now = std::chrono::steady_clock::now();
        if (ready > 0) {
            lastData = now;
            const ssize_t n = ::recv(socket, chunk.data(), chunk.size(), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A request whose body the sender cut short is still handled.
                if (n == 0 && !stop && !sendFailed)
                    (void)ProcessBuffered(true);
                break;
            }
            receivedData = true;
            received_.append(chunk.data(), static_cast<size_t>(n));
            if (ProcessBuffered(false) < 0)
                break;
        }
        // The body wait is bounded even for a sender that keeps trickling bytes.
        if (awaitingBody_
            && now - bodyWaitSince_ > std::chrono::milliseconds(FromServer(&RzPelorusServer::bodyWaitMs, 10000))) {
            // bodyWaitSince_ is set once, when the wait begins, and new bytes do not renew it.
            // With the fallback of 10000 ms, a sender that delivers one byte every 500 ms keeps
            // lastData fresh, yet its request is flushed with the partial body after ten seconds.
            if (ProcessBuffered(true) < 0)
                break;
        }
        // Whole seconds, rounded down, and compared with ">": with the fallback of 30 the stream
        // closes once 31 full seconds have passed without data. This applies only to streams whose
        // `feedback` is set, by AddSocket for the first socket or by a Feedback request.
        const auto silent = std::chrono::duration_cast<std::chrono::seconds>(now - lastData).count();
        if (feedback && silent > FromServer(&RzPelorusServer::disconnectThreshold, 30)) {
            MF_LOG() << "Feedback timeout, closing connection";
            timedOut = true;
            break;
        }
    }
    if (!timedOut)
        return 0;
    // The sender went silent: all its other sockets go with this one.
    RzPelorusServer* server = RzPelorusServer::Existing();
    // Declared outside the condition so that whatever LockConnectionsFrom puts into it stays held
    // until this method returns, across all the removals below.
    std::unique_lock<std::mutex> lock;
    if (!server || !server->LockConnectionsFrom(this, lock))
        return 0;
    // Each removal shifts the list, so the search starts again from the front. This stream is
    // skipped because its destructor would join the thread running this code. A stream is deleted
    // only if Remove reports 0, which makes this caller its owner.
    for (;;) {
        SubConnectionParam* other = nullptr;
        for (size_t i = 0; i < connection_->sockets.Size() && !other; ++i) {
            auto* s = static_cast<SubConnectionParam*>(connection_->sockets.At(i));
            if (s != this)
                other = s;
        }
        if (!other)
            break;
        if (connection_->sockets.Remove(other) == 0)
            delete other;
    }
    return 0;
}

// Takes and handles requests from the buffer. Returns 0 to keep the socket and -1 to have the
// receive loop end. With `flush` set, a request whose body is still incomplete is taken as it is,
// because no more of it will be waited for.
int SubConnectionParam::ProcessBuffered(bool flush)
{
    RzPelorusServer* server = RzPelorusServer::Existing();
    const PelorusFramingLimits limits = server ? server->framingLimits : PelorusFramingLimits();
    pending_ = false;
    int handled = 0;
    while (!stop) {
        // Decided anew for every request, since the one just handled may have installed the keys.
        // Bytes already buffered behind it are then read as control frames.
        const int encryptedPort = encryptedPort_;
        const bool encrypted = encryptedPort >= 0 && PeerPort() == encryptedPort;
        if (encrypted) {
            // Decodes as many whole frames as have arrived; an incomplete one stays in received_
            // for the next read. A request may span several frames, so their text collects in
            // plain_.
            while (!received_.empty()) {
                std::string text;
                size_t used = 0;
                const ControlFrameResult r = DecodeControlFrame(reinterpret_cast<const uint8_t*>(received_.data()),
                                                                received_.size(), readKey_, readIv_, text, &used);
                if (r == ControlFrameResult::NeedMore)
                    break;
                if (r == ControlFrameResult::Corrupt) {
                    MF_LOG() << "control frame length out of range, closing the socket";
                    return -1;
                }
                // A consumed frame leaves the buffer even if its result is not Plain; its text is
                // then dropped and decoding goes on with the next frame.
                received_.erase(0, used);
                if (r == ControlFrameResult::Plain)
                    plain_ += text;
            }
        }
        std::string& text = encrypted ? plain_ : received_;
        PelorusRequest request;
        size_t used = 0;
        bool awaiting = false;
        const TakeResult r = TakeRequest(text.data(), text.size(), limits, flush, request, &used, &awaiting);
        request.encrypted = encrypted;
        if (r == TakeResult::NeedMore) {
            // Only the change from not waiting to waiting starts the clock. Restarting it on each
            // read would let a slow sender extend the body wait without end.
            if (awaiting && !awaitingBody_)
                bodyWaitSince_ = std::chrono::steady_clock::now();
            awaitingBody_ = awaiting;
            return 0;
        }
        awaitingBody_ = false;
        // The end of such a request cannot be trusted to find the next one, so the sender gets a
        // 400 and the socket is given up.
        if (r == TakeResult::BadLength || r == TakeResult::TooLarge) {
            MF_LOG() << "request refused: " << (r == TakeResult::BadLength ? "Content-Length out of range"
                                                                            : "header too long");
            (void)SendAnswer(request, "%s 400 Bad Request\r\n%sContent-Length: 0\r\n\r\n", request.protocol.c_str(),
                             request.cseqEcho.c_str());
            return -1;
        }
        // Removed before handling, so that the next pass, or a later call after an early return,
        // starts at the following request.
        text.erase(0, used);
        if (r == TakeResult::Skipped)
            continue;
        if (static_cast<int64_t>(request.body.size()) < request.contentLength)
            MF_LOG_AS("orvanti::pelorus::sdk::SubConnectionParam::ProcessClientRequest")
                << "reading Content-Length of data from event socket failed";
        if (ProcessClientRequest(socket_, request) < 0 || sendFailed)
            return -1;
        if (flush && text.empty())
            return 0;
        // With 40 pipelined requests, the first call handles 32, sets pending_ and returns; the
        // receive loop checks its flags and calls again for the other 8. Skipped input is not
        // counted, and a flush has no such limit because it is the last chance to handle the
        // buffer.
        if (!flush && ++handled >= kMaxRequestsPerRead) {
            pending_ = true;
            return 0;
        }
    }
    return 0;
}

// Stores what the request's headers say about the sender before routing, so that the handlers find
// the current values on the connection. A negative result makes the caller close the socket.
int SubConnectionParam::ProcessClientRequest(int socket, PelorusRequest& request)
{
    (void)socket;
    // A negative method marks a response, which must not be answered or routed.
    if (request.method < 0) {
        // A response on the reverse channel: only a 200 carries anything.
        if (request.status == "200" && request.hasVersion)
            connection_->SetVersion(request.version);
        HandleSlideshowAsset(request);
        return 0;
    }
    if (!request.userAgent.empty())
        connection_->SetUserAgent(request.userAgent);
    if (request.hasVersion)
        connection_->SetVersion(request.version);
    if (request.hasSessionId) {
        connection_->SetSessionId(request.sessionId);
        // Each stream keeps its own copy besides the connection's, since the sender's sockets may
        // name different sessions and the connection holds only the latest.
        std::lock_guard<std::mutex> lock(sessionLock_);
        sessionId_ = request.sessionId;
    }
    int result = 0;
    if (request.hasClientName) {
        // The name goes in before Join, which reads it. A sender may give its name with many
        // requests; once joined, Join returns 0 at once.
        connection_->SetClientName(DecodeClientName(request.clientName));
        if (connection_->Join(this) < 0) {
            (void)SendAnswer(request, "%s 500 Internal Server Error\r\n\r\n", request.protocol.c_str());
            result = -1;
        }
    }
    Dispatch(request, &result);
    return result;
}

// Sends a request to its handler. `result` is set to -1 here for handlers that report failure
// through their return value, and that ends the socket; the other cases leave it alone or pass it
// on.
void SubConnectionParam::Dispatch(PelorusRequest& request, int* result)
{
    PelorusKeyExchange& keyExchange = KeyExchange();
    const PelorusRoute route = RouteRequest(request.method, request.target, keyExchange.OwnsTarget(request.target.c_str()));
    const char* protocol = request.protocol.c_str();
    switch (route) {
    case PelorusRoute::Feedback:
        // From now on this stream is held to the silence limit in Client_proccess.
        feedback = true;
        (void)SendAnswer(request, "%s 200 OK\r\nServer: AirTunes/230.33\r\n%sContent-Length: 0\r\n\r\n", protocol,
                         request.cseqEcho.c_str());
        return;
    case PelorusRoute::Slideshows:
        // On false the 401 has already been sent by CheckAuthorization, so nothing more may be
        // answered here.
        if (!connection_->CheckAuthorization(*this, request.authorization, request.methodToken, request))
            return;
        if (RzPelorusServer* server = RzPelorusServer::Existing())
            server->ReportAuthorization(true, connection_->DeviceId(), this);
        (void)SendAnswer(request, "%s 404 Not Found\r\n%sServer: AirTunes/230.33\r\n\r\n", protocol,
                         request.cseqEcho.c_str());
        return;
    case PelorusRoute::PairSetup:
        HandlePairSetup(request);
        return;
    case PelorusRoute::PairVerify:
        HandlePairVerify(request);
        return;
    case PelorusRoute::PairPinStart:
        (void)SendAnswer(request, "%s 200 OK\r\n%sContent-Length: 0\r\n\r\n", protocol, request.cseqEcho.c_str());
        return;
    case PelorusRoute::PairSetupPin:
        HandlePairSetupPin(request);
        return;
    case PelorusRoute::KeyExchange:
        if (keyExchange.HandleRequest(*this, request) < 0)
            *result = -1;
        return;
    case PelorusRoute::Setup:
        HandleSetup(request, result);
        return;
    case PelorusRoute::Record:
        HandleRecord(request);
        return;
    case PelorusRoute::GetParameter:
        HandleGetParameter(request);
        return;
    case PelorusRoute::SetParameter:
        HandleSetParameter(request);
        return;
    case PelorusRoute::Teardown:
        HandleTeardown(request);
        return;
    case PelorusRoute::Options:
        (void)SendAnswer(request,
                         "%s 200 OK\r\nServer: AirTunes/230.33\r\n%sPublic: ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, "
                         "TEARDOWN, OPTIONS, GET_PARAMETER, SET_PARAMETER, POST, GET\r\nContent-Length: 0\r\n\r\n",
                         protocol, request.cseqEcho.c_str());
        return;
    case PelorusRoute::Info:
        HandleInfo(request);
        return;
    case PelorusRoute::TxtInfo:
        if (HandleTxtInfo(request) < 0)
            *result = -1;
        return;
    case PelorusRoute::ReceiverInfo:
        HandleReceiverInfo(request);
        return;
    case PelorusRoute::Photos:
        if (HandlePhotos(request) < 0)
            *result = -1;
        return;
    case PelorusRoute::PlaybackControl:
        if (HandlePlaybackControl(request) < 0)
            *result = -1;
        return;
    case PelorusRoute::PlaybackState:
        HandlePlaybackState(request);
        return;
    case PelorusRoute::SetProperty:
        HandleSetProperty(request);
        return;
    default:
        (void)SendAnswer(request, "%s 200 OK\r\n%sServer: AirTunes/230.33\r\n\r\n", protocol,
                         request.cseqEcho.c_str());
        return;
    }
}

// ---------------------------------------------------------------- RzPelorusConnection

RzPelorusConnection::RzPelorusConnection(PelorusInterface* host, const sockaddr_in& peer,
                                         const uint8_t* deviceIdBytes)
    : host_(host)
    , peer_(peer)
    , deviceIdBytes_(deviceIdBytes)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer_.sin_addr, text, sizeof(text));
    ip_ = text;
}

// Streams go first because their threads use this object, the player and the host interface.
// CBClientDrop comes last, after the final use of the interface.
RzPelorusConnection::~RzPelorusConnection()
{
    closing = true;
    while (sockets.Size() > 0) {
        auto* s = static_cast<SubConnectionParam*>(sockets.At(0));
        if (sockets.Remove(s) == 0)
            delete s;
    }
    ClosePlayer();
    DeleteSessions();
    PelorusConnectionInterface* ci = connectionInterface_.load();
    {
        // A sender that leaves while muted would leave the host silent, so the level before the
        // mute is restored. After SetVolume(0.6) and SetVolume(0), volume_ is 0 and
        // previousVolume_ 0.6, and the host is set back to 0.6.
        std::lock_guard<std::mutex> lock(volumeLock_);
        if (ci && volume_ == 0.0f && previousVolume_ > 0.0f)
            ci->CBSetVolumeLevel(previousVolume_);
    }
    if (ci && host_)
        host_->CBClientDrop(ci);
}

void RzPelorusConnection::VideoFrameComplete(PelorusFrameBuffer* buffer)
{
    (void)buffer;
}

void RzPelorusConnection::AudioFrameComplete(PelorusFrameBuffer* buffer)
{
    (void)buffer;
}

// Moves the player out under the lock and closes it outside, so a slow Close does not block others
// and may itself need playerLock. A second caller finds null and does nothing.
void RzPelorusConnection::ClosePlayer()
{
    std::unique_ptr<OrvantiPlayerEngine> closing;
    {
        std::lock_guard<std::mutex> lock(playerLock);
        closing = std::move(player);
    }
    if (closing)
        (void)closing->Close();
}

// The old video is always taken down before the new one starts, both under streamThreadLock, so
// that VideoDeinit on another thread cannot fall between the two calls. Without a host interface,
// nothing happens.
void RzPelorusConnection::VideoInit(int dataType)
{
    std::lock_guard<std::mutex> lock(streamThreadLock);
    PelorusConnectionInterface* ci = ConnectionInterface();
    if (!ci)
        return;
    ci->CBDeInitVideo(true, ENUM_INTERFACE_DATA_H264);
    ci->CBInitVideo(false, static_cast<PelorusInterfaceVideoDataType_>(dataType), 0, 0);
}

void RzPelorusConnection::VideoDeinit(int dataType)
{
    std::lock_guard<std::mutex> lock(streamThreadLock);
    if (PelorusConnectionInterface* ci = ConnectionInterface())
        ci->CBDeInitVideo(false, static_cast<PelorusInterfaceVideoDataType_>(dataType));
}

// Takes over the descriptor in every case: when the thread cannot be created, deleting the stream
// closes it, so the caller must not close it again after -1.
int RzPelorusConnection::AddSocket(int socket, bool first)
{
    auto* stream = new SubConnectionParam(this);
    // Answers are small and senders wait for them, so TCP_NODELAY keeps them from being held back
    // to fill a packet.
    const int on = 1;
    (void)::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    (void)::setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    stream->socket_ = socket;
    stream->stop = false;
    stream->feedback = first;
    {
        // The stream is set up and listed before its thread starts, because the thread reads these
        // fields at once and the timeout cleanup finds streams through this list.
        std::lock_guard<std::mutex> lock(sockets.Mutex());
        sockets.EntriesLocked().push_back(stream);
    }
    stream->thread_ = ThreadHandle::Create(&ReceiveThreadBody, stream);
    if (!stream->thread_) {
        MF_LOG() << "receive thread creation failure";
        sockets.Remove(stream);
        delete stream;
        return -1;
    }
    return 0;
}

// Also gives the sender a fresh count of attempts. A non-empty password marks the request to the
// host as done; an empty one leaves that mark as it was.
void RzPelorusConnection::SetPassword(const std::string& password, int type)
{
    std::lock_guard<std::mutex> lock(authLock_);
    password_ = password;
    passwordType_ = type;
    noAuthorization_ = false;
    failedAttempts_ = 0;
    if (!password.empty())
        passwordRequested_ = true;
}

void RzPelorusConnection::RequireAuthorization(int type)
{
    std::lock_guard<std::mutex> lock(authLock_);
    passwordType_ = type;
    noAuthorization_ = false;
}

// Afterwards every check is refused until SetPassword is called: authorization stays required and
// there is no password to match. Setting passwordRequested_ keeps the host from being asked for
// one.
void RzPelorusConnection::ClearPassword()
{
    std::lock_guard<std::mutex> lock(authLock_);
    OPENSSL_cleanse(&password_[0], password_.size());
    password_.clear();
    noAuthorization_ = false;
    passwordRequested_ = true;
}

// VerifyDigest refuses everything while the nonce is empty, so the sender needs a new challenge
// first.
void RzPelorusConnection::ClearNonce()
{
    std::lock_guard<std::mutex> lock(authLock_);
    nonce_.clear();
}

bool RzPelorusConnection::HasPassword() const
{
    std::lock_guard<std::mutex> lock(authLock_);
    return !password_.empty();
}

// Gives the password if there is one; otherwise it asks the host at most once and returns false.
// The callback runs after authLock_ is released, because the host may answer it by calling
// SetPassword, which takes that lock. A password set during the callback is seen by the next call.
bool RzPelorusConnection::PairingPin(std::string* pin)
{
    bool ask = false;
    {
        std::lock_guard<std::mutex> lock(authLock_);
        if (!password_.empty()) {
            *pin = password_;
            return true;
        }
        if (!passwordRequested_ && connectionInterface_.load()) {
            passwordRequested_ = true;
            ask = true;
        }
    }
    if (ask)
        connectionInterface_.load()->CBPasswordRequested();
    return false;
}

// Each new nonce replaces the last, so only the latest challenge sent on any of the connection's
// sockets can be answered.
std::string RzPelorusConnection::NewNonce()
{
    uint8_t random[20];
    if (RAND_bytes(random, sizeof(random)) != 1)
        return std::string();
    const std::string nonce = MD5Hex(random, sizeof(random));
    std::lock_guard<std::mutex> lock(authLock_);
    nonce_ = nonce;
    return nonce;
}

void RzPelorusConnection::SendUnauthorized(SubConnectionParam& stream, const PelorusRequest& request,
                                           const char* realm, const std::string& nonce)
{
    (void)stream.SendAnswer(request,
                            "%s 401 Unauthorized\r\nContent-Length: 0\r\nWWW-Authenticate: Digest realm=\"%s\", "
                            "nonce=\"%s\"\r\n\r\n",
                            request.protocol.c_str(), realm, nonce.c_str());
}

void RzPelorusConnection::ReportUnauthorized(int type)
{
    if (type != ENUM_INTERFACE_PASSWORD_FIXED || !host_)
        return;
    // The name is copied so the callback runs without identityLock_. DeviceId takes the same lock
    // and so must be called outside the block as well.
    std::wstring name;
    {
        std::lock_guard<std::mutex> lock(identityLock_);
        name = name_;
    }
    host_->CBUnAuthorizedClient(DeviceId(), name, ip_);
}

// True lets the request through; false means that a 401 with a new nonce has already been sent. A
// request without credentials is challenged at once and not counted, while wrong credentials are
// delayed and counted.
bool RzPelorusConnection::CheckAuthorization(SubConnectionParam& stream, const std::string& authorization,
                                             const std::string& method, const PelorusRequest& request)
{
    int type = 0;
    {
        std::lock_guard<std::mutex> lock(authLock_);
        if (noAuthorization_)
            return true;
        type = passwordType_;
    }
    PelorusConnectionInterface* ci = connectionInterface_.load();
    if (!authorization.empty()) {
        // HasPassword is needed besides the digest: with an empty password, anyone could compute a
        // matching response.
        if (VerifyDigest(authorization, method) && HasPassword()) {
            CountAcceptance();
            return true;
        }
        const std::string nonce = NewNonce();
        WaitBeforeRefusal(stream);
        SendUnauthorized(stream, request, "iTunes", nonce);
        CountRefusal(stream);
        return false;
    }
    const std::string nonce = NewNonce();
    bool ask = false;
    {
        // The lock was released since the first check, so the state is read again. Testing and
        // setting passwordRequested_ in one locked step makes sure that only one stream asks the
        // host.
        std::lock_guard<std::mutex> lock(authLock_);
        if (noAuthorization_)
            return true;
        if (password_.empty() && !passwordRequested_ && ci) {
            passwordRequested_ = true;
            ask = true;
        }
    }
    // The challenge goes out before the callback, so the sender does not wait for the host's
    // reaction.
    SendUnauthorized(stream, request, "AirPlay", nonce);
    if (ask)
        ci->CBPasswordRequested();
    ReportUnauthorized(type);
    return false;
}

void RzPelorusConnection::WaitBeforeRefusal(SubConnectionParam& stream)
{
    // Wrong credentials wait before their answer, which slows guessing.
    const auto delay = std::chrono::milliseconds(FromServer(&RzPelorusServer::refusalDelayMs, 1000));
    const auto until = std::chrono::steady_clock::now() + delay;
    // Sleeps in steps of 20 ms, so a stopped stream leaves early and its destructor does not wait
    // out the whole delay in the join. No lock is held, so other streams carry on.
    while (!stream.stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void RzPelorusConnection::CountRefusal(SubConnectionParam& stream)
{
    int type = 0;
    bool spent = false;
    {
        std::lock_guard<std::mutex> lock(authLock_);
        type = passwordType_;
        // The count rises only for a fixed, non-empty password, since the earlier conditions cut
        // the increment off. With the fallback of 5, the fifth wrong answer in a row clears the
        // password; an accepted one before that sets the count back to 0.
        if (type == ENUM_INTERFACE_PASSWORD_FIXED && !password_.empty()
            && ++failedAttempts_ >= FromServer(&RzPelorusServer::maxPinAttempts, 5)) {
            // Nothing passes until the host sets the password again.
            OPENSSL_cleanse(&password_[0], password_.size());
            password_.clear();
            passwordRequested_ = true;
            failedAttempts_ = 0;
            spent = true;
        }
    }
    if (spent)
        MF_LOG() << "too many wrong credentials from " << ip_ << ": the password no longer counts for it";
    // Read after the possible clearing above, so the refusal that used up the attempts is not
    // reported to the server as one against a valid password.
    if (HasPassword()) {
        if (RzPelorusServer* server = RzPelorusServer::Existing())
            server->ReportAuthorization(false, DeviceId(), &stream);
    }
    ReportUnauthorized(type);
}

void RzPelorusConnection::CountAcceptance()
{
    std::lock_guard<std::mutex> lock(authLock_);
    failedAttempts_ = 0;
}

// Checks a Digest response in its form without qop: MD5(HA1:nonce:HA2). The nonce and password are
// copied under the lock, and the hashing is done outside it.
bool RzPelorusConnection::VerifyDigest(const std::string& authorization, const std::string& method)
{
    std::string nonce;
    std::string password;
    {
        std::lock_guard<std::mutex> lock(authLock_);
        nonce = nonce_;
        password = password_;
    }
    if (nonce.empty())
        return false;
    const std::string username = DigestParameter(authorization, "Digest username=");
    const std::string realm = DigestParameter(authorization, "realm=");
    const std::string given = DigestParameter(authorization, "nonce=");
    const std::string uri = DigestParameter(authorization, "uri=");
    const std::string response = DigestParameter(authorization, "response=");
    if (username.empty() || realm.empty() || given.empty() || uri.empty() || response.empty())
        return false;
    // The lengths are compared first because CRYPTO_memcmp reads nonce.size() bytes from both
    // sides. Its run time does not depend on where the texts differ.
    if (given.size() != nonce.size() || CRYPTO_memcmp(given.data(), nonce.data(), nonce.size()) != 0)
        return false;
    // Realm and username are taken from the sender's header, so a response is accepted under
    // either realm used in the challenges. The method comes from the request itself, which ties
    // the response to it.
    const std::string ha1 = MD5Hex(username + ":" + realm + ":" + password);
    const std::string ha2 = MD5Hex(method + ":" + uri);
    const std::string expected = MD5Hex(ha1 + ":" + nonce + ":" + ha2);
    OPENSSL_cleanse(&password[0], password.size());
    return response.size() == expected.size()
           && CRYPTO_memcmp(response.data(), expected.data(), expected.size()) == 0;
}

// Reports the sender to the host once. 0 means joined or not ready yet, -1 means refused.
// joinLock_ is held throughout, including the host callback, so two streams cannot both join; the
// callback must therefore not call Join on this connection.
int RzPelorusConnection::Join(SubConnectionParam* caller, bool anyName)
{
    std::lock_guard<std::mutex> lock(joinLock_);
    if (joined_)
        return 0;
    std::string deviceId;
    std::wstring name;
    std::string model;
    {
        std::lock_guard<std::mutex> identity(identityLock_);
        deviceId = deviceId_;
        name = name_;
        model = model_;
    }
    // Not an error: name and device ID may come in different requests, and a later call tries
    // again. `anyName` waives the name but never the device ID.
    if ((name.empty() && !anyName) || deviceId.empty() || !host_)
        return 0;
    RzPelorusServer* server = RzPelorusServer::Existing();
    const std::string clientId = server ? server->UniqueClientId(deviceId, this, caller) : deviceId;
    if (clientId.empty())
        return -1;
    // Stored before the callback, so that ClientId() already gives the right value while the host
    // handles the join.
    StoreIdentity(clientId_, clientId);
    PelorusConnectionInterface* ci = host_->CBClientJoin(clientId, name, ip_, model);
    if (!ci)
        return -1;
    // The interface is set before joined_, so a later Join that returns early does so with the
    // interface in place.
    connectionInterface_ = ci;
    joined_ = true;
    return 0;
}

std::string RzPelorusConnection::DeviceId() const
{
    std::lock_guard<std::mutex> lock(identityLock_);
    return deviceId_;
}

std::string RzPelorusConnection::ClientId() const
{
    std::lock_guard<std::mutex> lock(identityLock_);
    return clientId_;
}

// Join reads the device ID when it reports the client. An ID set after a successful join shows in
// DeviceId(), but the client ID given to the host stays the same.
void RzPelorusConnection::SetDeviceId(const std::string& id)
{
    StoreIdentity(deviceId_, id);
}

void RzPelorusConnection::SetClientName(const std::wstring& name)
{
    StoreIdentity(name_, name);
}

void RzPelorusConnection::SetModel(const std::string& model)
{
    StoreIdentity(model_, model);
}

void RzPelorusConnection::SetUserAgent(const std::string& userAgent)
{
    StoreIdentity(userAgent_, userAgent);
}

void RzPelorusConnection::SetVersion(double version)
{
    StoreIdentity(version_, version);
}

double RzPelorusConnection::Version() const
{
    std::lock_guard<std::mutex> lock(identityLock_);
    return version_;
}

void RzPelorusConnection::SetSessionId(const std::string& id)
{
    StoreIdentity(sessionId_, id);
}

std::string RzPelorusConnection::SessionId() const
{
    std::lock_guard<std::mutex> lock(identityLock_);
    return sessionId_;
}

std::string RzPelorusConnection::Model() const
{
    std::lock_guard<std::mutex> lock(identityLock_);
    return model_;
}

// Only records the level and the one before it, for the destructor's restore; the host is not
// called from here.
void RzPelorusConnection::SetVolume(float level)
{
    std::lock_guard<std::mutex> lock(volumeLock_);
    previousVolume_ = volume_;
    volume_ = level;
}

} // namespace orvanti::pelorus::sdk

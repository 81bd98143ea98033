/*
 * Carries a media fetch over TLS on a socket it owns. The first Write or Read performs the
 * handshake if none was done, and a failed handshake is tried once more on a new connection.
 * Waiting is cut into one-second polls so that an abort flag is noticed. A failed Write or an
 * incomplete Read closes the transport, after which it cannot be used again.
 */
#include "libs/airplay/NetSslTransport.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <openssl/err.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "libs/airplay/PelorusSharedTls.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr int kWriteWaitSeconds = 4;
constexpr int kMaxEmptyReads = 5;

bool Aborted(const std::atomic<bool>* abort)
{
    return abort && abort->load();
}

} // namespace

std::unique_ptr<NetSslTransport> NetSslTransport::Create(int socket, const char* host, int port)
{
    if (!host || !*host || std::strlen(host) > kMaxHostLength) {
        MF_LOG() << "host name refused";
        if (socket >= 0)
            ::close(socket);
        return nullptr;
    }
    return std::unique_ptr<NetSslTransport>(new NetSslTransport(socket, host, port));
}

NetSslTransport::NetSslTransport(int socket, const char* host, int port)
    : socket_(socket)
    , port_(port)
{
    // strncpy adds no terminator when the name fills all 63 characters, so the next line sets it.
    std::strncpy(host_, host, kMaxHostLength);
    host_[kMaxHostLength] = '\0';
}

NetSslTransport::~NetSslTransport()
{
    Close();
}

int NetSslTransport::DoHandshake(const char* serverName)
{
    SSL_CTX* context = PelorusSharedTlsContext();
    if (!context)
        return -1;
    if (session_)
        return 0;
    if (socket_ < 0)
        return -1;
    TlsTransport::ClientOptions options;
    options.host = serverName && *serverName ? serverName : host_;
    options.context = context;
    session_ = TlsTransport::Connect(socket_, options);
    if (session_)
        return 0;
    // A second connection to the same address; it proves the same name.
    ::close(socket_);
    socket_ = SocketConnect(host_, static_cast<uint16_t>(port_), nullptr);
    if (socket_ >= 0) {
        // The retry differs only in sending no server name; the host to verify stays in the
        // options.
        options.sendServerName = false;
        session_ = TlsTransport::Connect(socket_, options);
    }
    if (session_)
        return 0;
    MF_LOG() << "Failed connection";
    return -1;
}

bool NetSslTransport::WaitFor(short events, int seconds, const std::atomic<bool>* abort) const
{
    // A wait of 4 gives up to four polls of 1000 ms; 0 or less still gives one. An interrupted
    // poll uses up its round.
    for (int round = 0; round < (seconds > 0 ? seconds : 1); ++round) {
        if (Aborted(abort) || socket_ < 0)
            return false;
        pollfd p{socket_, events, 0};
        const int ready = ::poll(&p, 1, 1000);
        // Error and hang-up events count as ready too, leaving the following read or write to
        // report them.
        if (ready > 0)
            return (p.revents & POLLNVAL) == 0;
        if (ready < 0 && errno != EINTR)
            return false;
    }
    return false;
}

int NetSslTransport::Write(const void* data, int length, const std::atomic<bool>* abort, const char* serverName)
{
    // The server name matters only while there is no session; later writes do not look at it.
    if (!session_ && (Aborted(abort) || DoHandshake(serverName) != 0)) {
        Close();
        return -1;
    }
    // The session's own write is bounded by its deadline, so a peer that
    // stops reading cannot hold it.
    if (Aborted(abort) || !WaitFor(POLLOUT, kWriteWaitSeconds, abort) || session_->Write(data, length) != 0) {
        Close();
        return -1;
    }
    return 0;
}

int NetSslTransport::ReadAvailable(void* buffer, int capacity, int timeoutSeconds, const std::atomic<bool>* abort)
{
    if (!session_ || capacity <= 0)
        return -1;
    // Bytes already decrypted inside the session are invisible to poll, so waiting for the socket
    // could time out with data at hand.
    if (!session_->Pending() && !WaitFor(POLLIN, timeoutSeconds, abort))
        return -1;
    return session_->Read(buffer, capacity);
}

int NetSslTransport::Read(void* buffer, int capacity, int timeoutSeconds, const std::atomic<bool>* abort)
{
    if (socket_ < 0)
        return -1;
    if (!session_ && DoHandshake(nullptr) != 0) {
        Close();
        // A failed handshake counts as zero bytes read, unless the abort flag is set.
        return Aborted(abort) ? -1 : 0;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    int total = 0;
    int emptyReads = 0;
    while (total < capacity) {
        const int n = ReadAvailable(bytes + total, capacity - total, timeoutSeconds, abort);
        if (n < 0)
            break;
        if (n == 0) {
            // Counted over the whole call and not reset by data: the fifth empty read ends it.
            if (++emptyReads >= kMaxEmptyReads)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        total += n;
    }
    if (total == capacity)
        return total;
    // If 40 of 100 bytes arrive before the time-out, the transport is closed and 40 returned, or
    // -1 on an abort.
    Close();
    return Aborted(abort) ? -1 : total;
}

void NetSslTransport::Close()
{
    if (session_) {
        // The session ends before its socket is closed, since it still needs the descriptor.
        session_->Shutdown();
        session_.reset();
    }
    if (socket_ >= 0) {
        ::close(socket_);
        // Makes a repeated Close, such as the destructor's, skip a descriptor number that may
        // belong to another file by then.
        socket_ = -1;
    }
    // OpenSSL's error queue belongs to the thread, so leftovers could be mistaken for another
    // session's error.
    ERR_clear_error();
}

uint64_t CurrentTimeMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

} // namespace orvanti::pelorus::sdk

// TLS client of the media fetches over a connected socket, on the library's
// shared TLS context. The server's chain is checked against the system's
// trusted roots and its certificate must name the host, on both handshake
// paths. The transport owns its socket: the fallback handshake replaces it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "libs/runtime/tls.h"

namespace orvanti::pelorus::sdk {

class NetSslTransport {
public:
    // Longest host (or dotted address) a transport takes.
    static constexpr size_t kMaxHostLength = 63;

    // Null when `host` is empty or longer than kMaxHostLength (the socket is
    // then closed). `host` is where the fallback path reconnects: callers pass
    // the address they checked, so no second lookup happens.
    [[nodiscard]] static std::unique_ptr<NetSslTransport> Create(int socket, const char* host, int port);
    ~NetSslTransport();
    NetSslTransport(const NetSslTransport&) = delete;
    NetSslTransport& operator=(const NetSslTransport&) = delete;

    // 0 when a verified session is up (or already was), -1 otherwise.
    // `serverName`: the name the certificate must carry, sent as SNI when it
    // is a name; null: the transport's host.
    [[nodiscard]] int DoHandshake(const char* serverName);
    // 0 when every byte went out, -1 otherwise (the transport is then closed).
    [[nodiscard]] int Write(const void* data, int length, const std::atomic<bool>* abort, const char* serverName);
    // Reads until `capacity` bytes are in: their number, or -1 when `abort` is
    // set when reading stops. Stops early after `timeoutSeconds` without data,
    // on the peer's close or an error, and then closes the transport.
    [[nodiscard]] int Read(void* buffer, int capacity, int timeoutSeconds, const std::atomic<bool>* abort);
    // One wait of at most `timeoutSeconds` (polled each second against
    // `abort`) and one read: the bytes read, 0 when the peer closed, -1 on an
    // error, a time-out or an abort. Does not close the transport.
    [[nodiscard]] int ReadAvailable(void* buffer, int capacity, int timeoutSeconds, const std::atomic<bool>* abort);
    // Ends the session and closes the socket; the transport is spent.
    void Close();

private:
    NetSslTransport(int socket, const char* host, int port);
    // Waits up to `seconds` in one-second rounds for `events`; false on a
    // time-out, an error or an abort.
    bool WaitFor(short events, int seconds, const std::atomic<bool>* abort) const;

    std::unique_ptr<orvanti::pelorus::sdk::TlsTransport> session_;
    int socket_;
    char host_[kMaxHostLength + 1];
    int port_;
};

// Milliseconds of a monotonic clock: only the difference of two readings means
// anything.
uint64_t CurrentTimeMs();

} // namespace orvanti::pelorus::sdk

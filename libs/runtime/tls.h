// TLS over a connected TCP socket for the receiver libraries' own TLS
// connections: outgoing (HTTPS) and served (a channel the library listens
// for). OpenSSL reads and writes through a BIO of ours whose writes use
// send(..., MSG_NOSIGNAL), so a peer that closes never raises SIGPIPE in the
// host, and every wait for the socket is bounded like the runtime's sends.
#pragma once

#include <memory>
#include <openssl/ssl.h>
#include <string>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

struct TlsContextFree {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using TlsContext = std::unique_ptr<SSL_CTX, TlsContextFree>;

class TlsTransport {
public:
    // One deadline for a handshake, for one whole Write and for one Read.
    static constexpr int kDefaultDeadlineMs = 4000;

    struct ClientOptions {
        // The name (or IPv4 address) the certificate must be issued for; also
        // sent as the server name when it is a name.
        std::string host;
        // Off only where a Part asks for an unverified channel.
        bool verify = true;
        // Trusted certificates in a PEM file; empty: the system store.
        std::string caFile;
        int deadlineMs = kDefaultDeadlineMs;
        // A context shared by many connections (its trust store already
        // loaded); null: one of the transport's own, made from caFile.
        SSL_CTX* context = nullptr;
        // Off where a connection must not announce the name it expects.
        bool sendServerName = true;
    };

    // A server context from PEM files; null (logged) when they do not load.
    [[nodiscard]] static TlsContext ServerContext(const std::string& certificateFile, const std::string& keyFile);

    // The client handshake on `socket`; null (logged) when it fails, also when
    // the peer's certificate does not verify. The socket stays the caller's.
    [[nodiscard]] static std::unique_ptr<TlsTransport> Connect(int socket, const ClientOptions& options);
    // The server handshake on an accepted `socket`; null (logged) on failure.
    [[nodiscard]] static std::unique_ptr<TlsTransport> Accept(int socket, SSL_CTX* context,
                                                              int deadlineMs = kDefaultDeadlineMs);

    ~TlsTransport();
    TlsTransport(const TlsTransport&) = delete;
    TlsTransport& operator=(const TlsTransport&) = delete;

    // 0 when every byte went out within the deadline; -1 otherwise (the peer
    // closed, an error, or the deadline passed). After -1 the transport is
    // unusable.
    [[nodiscard]] int Write(const void* data, int length);
    // Up to `size` bytes: their number, 0 when the peer closed, -1 on an error
    // or when nothing arrived within the deadline.
    [[nodiscard]] int Read(void* buffer, int size);
    // True when OpenSSL holds received bytes (processed or not) that the next
    // Read takes before waiting for the socket.
    [[nodiscard]] bool Pending() const;
    // Sends the closing alert (bounded by the deadline); the socket stays open.
    void Shutdown();

private:
    TlsTransport(SSL* ssl, int socket, int deadlineMs);
    // Drives one OpenSSL call to completion, waiting on the socket as it asks,
    // until `deadline`; the call's result, or -1.
    template <typename Call>
    int Drive(Call call, long long deadlineMs);

    SSL* ssl_;
    int socket_;
    int deadlineMs_;
    bool failed_ = false;
};

} // namespace MF_NAMESPACE

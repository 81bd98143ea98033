/*
 * Carries TLS over a connected TCP socket with a time limit on each operation. OpenSSL reaches the
 * socket through a small BIO that does not block; when it would have to wait, Drive polls the
 * socket until it is ready or the deadline has passed. Connect and Accept return a transport only
 * after a completed handshake, and null otherwise. An error or timeout in Write or Read sets
 * failed_, after which both refuse further work. The transport owns the SSL object, but nothing
 * here closes the socket.
 */
#include "libs/runtime/tls.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The BIO's socket is kept in its data pointer as an integer.
int SocketOf(BIO* bio)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
}

int SocketWrite(BIO* bio, const char* data, size_t length, size_t* written)
{
    BIO_clear_retry_flags(bio);
    // Never SIGPIPE, never block: waiting is the transport's, with a deadline.
    const ssize_t n = ::send(SocketOf(bio), data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
    // Returning 0 with the retry flag set makes SSL_get_error answer SSL_ERROR_WANT_WRITE, which
    // Drive turns into a wait; without the flag the same 0 is a hard error.
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_write(bio);
        return 0;
    }
    *written = static_cast<size_t>(n);
    return 1;
}

int SocketRead(BIO* bio, char* data, size_t length, size_t* read)
{
    BIO_clear_retry_flags(bio);
    const ssize_t n = ::recv(SocketOf(bio), data, length, MSG_DONTWAIT);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            BIO_set_retry_read(bio);
        return 0;
    }
    // BIO_CTRL_EOF in SocketControl reports this flag, which lets OpenSSL tell a closed connection
    // from a failed read.
    if (n == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    *read = static_cast<size_t>(n);
    return n > 0 ? 1 : 0;
}

long SocketControl(BIO* bio, int command, long number, void* pointer)
{
    (void)pointer;
    switch (command) {
    // OpenSSL flushes during the handshake and takes an answer of 0 or less as a failure; nothing
    // is buffered here, so success is simply reported.
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0;
    case BIO_CTRL_PUSH:
    case BIO_CTRL_POP:
        return 0;
    default:
        (void)number;
        return 0;
    }
}

int SocketCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* SocketMethod()
{
    static std::once_flag once;
    static BIO_METHOD* method = nullptr;
    // If the method cannot be made, call_once does not try again, and later calls get null too.
    std::call_once(once, [] {
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "receiver socket");
        if (!method)
            return;
        BIO_meth_set_write_ex(method, SocketWrite);
        BIO_meth_set_read_ex(method, SocketRead);
        BIO_meth_set_ctrl(method, SocketControl);
        BIO_meth_set_create(method, SocketCreate);
    });
    return method;
}

// Attaches a socket BIO to `ssl`; false when none could be made.
bool AttachSocket(SSL* ssl, int socket)
{
    const BIO_METHOD* method = SocketMethod();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return false;
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(socket)));
    // The SSL object now owns the BIO, one reference serving both directions. The BIO has no
    // destroy hook, so freeing it leaves the socket open.
    SSL_set_bio(ssl, bio, bio);
    return true;
}

std::string ErrorText()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return "no OpenSSL error";
    char text[256];
    ERR_error_string_n(e, text, sizeof(text));
    return text;
}

bool IsIpv4(const std::string& host)
{
    in_addr a{};
    return ::inet_pton(AF_INET, host.c_str(), &a) == 1;
}

} // namespace

TlsTransport::TlsTransport(SSL* ssl, int socket, int deadlineMs)
    : ssl_(ssl)
    , socket_(socket)
    , deadlineMs_(deadlineMs)
{
}

TlsTransport::~TlsTransport()
{
    SSL_free(ssl_);
}

// Repeats call until it succeeds and passes on its positive result; gives 0 when the peer has
// closed the TLS connection and -1 on an error or timeout. The deadline is a point in NowMs time,
// so repeated waits share one budget: with 1000 ms allowed and 300 ms used, the next poll waits at
// most 700 ms. The call is tried at least once, even with no time left.
template <typename Call>
int TlsTransport::Drive(Call call, long long deadline)
{
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, where a stale entry would turn a
        // plain retry into a failure.
        ERR_clear_error();
        const int result = call();
        if (result > 0)
            return result;
        const int error = SSL_get_error(ssl_, result);
        short events = 0;
        // OpenSSL names the direction to wait for, since a write may have to wait for incoming
        // data and a read for room to send.
        if (error == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (error == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        const long long left = deadline - NowMs();
        if (left <= 0)
            return -1;
        pollfd p{socket_, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (ready < 0 && errno != EINTR)
            return -1;
        // poll returns at once for a descriptor that is not open, so looping on would spin until
        // the deadline. Other conditions, such as a hang-up, go back to call, which then finds the
        // cause.
        if (ready > 0 && (p.revents & POLLNVAL))
            return -1;
    }
}

TlsContext TlsTransport::ServerContext(const std::string& certificateFile, const std::string& keyFile)
{
    TlsContext context(SSL_CTX_new(TLS_server_method()));
    // A peer that just closes has closed: it reads as the end, not an error.
    if (context)
        SSL_CTX_set_options(context.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1
        || SSL_CTX_use_certificate_chain_file(context.get(), certificateFile.c_str()) != 1
        || SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1
        || SSL_CTX_check_private_key(context.get()) != 1) {
        MF_LOG() << "TLS server context failed: " << ErrorText();
        return nullptr;
    }
    return context;
}

std::unique_ptr<TlsTransport> TlsTransport::Connect(int socket, const ClientOptions& options)
{
    TlsContext own;
    SSL_CTX* context = options.context;
    // A context given by the caller is used as it is; caFile and the minimum version apply only to
    // one made here. SSL_new takes its own reference, so own may be released on return.
    if (!context) {
        own.reset(SSL_CTX_new(TLS_client_method()));
        if (own)
            SSL_CTX_set_options(own.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
        if (!own || SSL_CTX_set_min_proto_version(own.get(), TLS1_2_VERSION) != 1) {
            MF_LOG() << "TLS client context failed: " << ErrorText();
            return nullptr;
        }
        if (options.verify) {
            const int loaded = options.caFile.empty()
                                   ? SSL_CTX_set_default_verify_paths(own.get())
                                   : SSL_CTX_load_verify_locations(own.get(), options.caFile.c_str(), nullptr);
            if (loaded != 1) {
                MF_LOG() << "TLS trust store not loaded: " << ErrorText();
                return nullptr;
            }
        }
        context = own.get();
    }
    SSL* ssl = SSL_new(context);
    if (!ssl) {
        MF_LOG() << "TLS connection failed: " << ErrorText();
        return nullptr;
    }
    std::unique_ptr<TlsTransport> transport(new TlsTransport(ssl, socket, options.deadlineMs));
    // Per connection, so a shared context's own setting never decides.
    SSL_set_verify(ssl, options.verify ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    // TLS does not allow an address literal as server name, and the certificate must list it as an
    // IP address, not as a host name.
    const bool ip = IsIpv4(options.host);
    if (options.sendServerName && !options.host.empty() && !ip && SSL_set_tlsext_host_name(ssl, options.host.c_str()) != 1) {
        MF_LOG() << "TLS server name not set: " << ErrorText();
        return nullptr;
    }
    if (options.verify) {
        // The chain alone is not enough: the certificate must name the host.
        const int named = ip ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), options.host.c_str())
                             : SSL_set1_host(ssl, options.host.c_str());
        // An empty name makes SSL_set1_host succeed while leaving the host unchecked, so it is
        // refused separately.
        if (options.host.empty() || named != 1) {
            MF_LOG() << "TLS refused: no host name to verify the certificate against";
            return nullptr;
        }
    }
    if (!AttachSocket(ssl, socket)) {
        MF_LOG() << "TLS socket BIO failed";
        return nullptr;
    }
    const long long deadline = NowMs() + options.deadlineMs;
    if (transport->Drive([ssl] { return SSL_connect(ssl); }, deadline) != 1) {
        const long verified = SSL_get_verify_result(ssl);
        MF_LOG() << "TLS handshake failed: "
                 << (verified != X509_V_OK ? X509_verify_cert_error_string(verified) : ErrorText().c_str());
        return nullptr;
    }
    return transport;
}

std::unique_ptr<TlsTransport> TlsTransport::Accept(int socket, SSL_CTX* context, int deadlineMs)
{
    SSL* ssl = context ? SSL_new(context) : nullptr;
    if (!ssl) {
        MF_LOG() << "TLS connection failed: " << ErrorText();
        return nullptr;
    }
    std::unique_ptr<TlsTransport> transport(new TlsTransport(ssl, socket, deadlineMs));
    if (!AttachSocket(ssl, socket)) {
        MF_LOG() << "TLS socket BIO failed";
        return nullptr;
    }
    if (transport->Drive([ssl] { return SSL_accept(ssl); }, NowMs() + deadlineMs) != 1) {
        MF_LOG() << "TLS handshake failed: " << ErrorText();
        return nullptr;
    }
    return transport;
}

int TlsTransport::Write(const void* data, int length)
{
    if (length < 0 || failed_)
        return -1;
    const auto* p = static_cast<const char*>(data);
    const long long deadline = NowMs() + deadlineMs_;
    int left = length;
    while (left > 0) {
        size_t written = 0;
        SSL* ssl = ssl_;
        // OpenSSL requires a retried write to repeat the same data and length. The lambda holds
        // both by value, and they move on only after a success; the one deadline covers the whole
        // message.
        const int r = Drive([ssl, p, left, &written] { return SSL_write_ex(ssl, p, static_cast<size_t>(left), &written); },
                            deadline);
        if (r <= 0) {
            failed_ = true;
            return -1;
        }
        p += written;
        left -= static_cast<int>(written);
    }
    return 0;
}

int TlsTransport::Read(void* buffer, int size)
{
    if (size <= 0 || failed_)
        return size == 0 ? 0 : -1;
    size_t read = 0;
    SSL* ssl = ssl_;
    const int r = Drive([ssl, buffer, size, &read] { return SSL_read_ex(ssl, buffer, static_cast<size_t>(size), &read); },
                        NowMs() + deadlineMs_);
    // A timeout lands here too, so one expired wait ends the transport for good, while an orderly
    // close gives 0 and leaves failed_ unset.
    if (r < 0) {
        failed_ = true;
        return -1;
    }
    return r == 0 ? 0 : static_cast<int>(read);
}

bool TlsTransport::Pending() const
{
    // Bytes OpenSSL has already taken from the socket do not show up in poll. They may be only
    // part of a record, so true does not promise that Read returns at once.
    return !failed_ && SSL_has_pending(ssl_) == 1;
}

void TlsTransport::Shutdown()
{
    if (failed_)
        return;
    SSL* ssl = ssl_;
    // One closing alert is enough; the peer's is not waited for.
    (void)Drive(
        [ssl] {
            const int r = SSL_shutdown(ssl);
            // SSL_shutdown returns 0 once its own alert is out and the peer's has not arrived;
            // Drive takes only positive results as success, so 0 is turned into 1.
            return r == 0 ? 1 : r;
        },
        NowMs() + deadlineMs_);
}

} // namespace MF_NAMESPACE

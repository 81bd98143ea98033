/*
 * Wraps IPv4 sockets for the receiver: listening, connecting, receiving and sending with time
 * limits, and accepting from one expected peer only. The waits in connect, receive and send go
 * through PollFor, which hides interrupted calls. Descriptors made here are close-on-exec and
 * belong to the caller once returned; on failure they are closed before the function returns. Two
 * further helpers look up the machine itself, its IPv4 address and host name, and the hardware
 * address of a network interface.
 */
#include "libs/runtime/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

namespace {

// The server's listener logs as its server class, "Rz<product>Server".
constexpr const char* kServerSocketFunction = MF_TEXT(MF_NAMESPACE) "::Rz" MF_PRODUCT_TEXT "Server::CreateTCPSocket";
constexpr const char* kServerSocketPrefix = "Rz" MF_PRODUCT_TEXT "Server: ";
constexpr int kConnectAttempts = 10;
constexpr int kConnectAttemptMs = 1000;
constexpr int kSendDeadlineMs = 4000;
constexpr int kMaxZeroReads = 5;
// Linux keep-alive times are whole seconds: 4 s idle, 1 s between probes.
constexpr int kKeepAliveIdleS = 4;
constexpr int kKeepAliveIntervalS = 1;

// Returns the reported events, 0 on timeout or -1 on failure. A positive result may be only
// POLLERR or POLLHUP, which poll reports unasked, so it does not prove that the socket is ready.
// After a signal the wait starts again with the full timeout.
int PollFor(int socket, short events, int timeoutMs)
{
    pollfd p{socket, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return r;
        return p.revents;
    }
}

bool SetBlocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(socket, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK)) == 0;
}

sockaddr_in AnyAddress(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    return a;
}

// Name of the interface that carries the default route, from the kernel's
// routing table (lowest metric first); empty when there is none.
std::string DefaultRouteInterface()
{
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line); // header
    std::string best;
    long bestMetric = -1;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refCnt, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refCnt >> use >> metric >> mask))
            continue;
        // Only a route whose destination and mask are both zero matches every address, which makes
        // it a default route.
        if (destination != "00000000" || mask != "00000000")
            continue;
        const long m = std::strtol(metric.c_str(), nullptr, 10);
        // A negative bestMetric means that no route has been found yet. On equal metrics the
        // earlier row stays.
        if (bestMetric < 0 || m < bestMetric) {
            best = iface;
            bestMetric = m;
        }
    }
    return best;
}

} // namespace

int ListenOnPort(uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    const int on = 1;
    // Keep-alive failures are not fatal: the listener works without them.
    (void)::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    (void)::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof(kKeepAliveIdleS));
    (void)::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof(kKeepAliveIntervalS));
    const sockaddr_in a = AnyAddress(port);
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0 || ::listen(s, 10) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int BindToPort(int socket, uint16_t port)
{
    if (socket < 0)
        return -1;
    const sockaddr_in a = AnyAddress(port);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) == 0 ? 0 : -1;
}

int SocketConnect(const char* host, uint16_t port, const std::atomic<bool>* abort)
{
    if (!host)
        return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host, service.c_str(), &hints, &result) != 0 || !result)
        return -1;
    sockaddr_in target{};
    // The hints ask for AF_INET, so the address is a sockaddr_in. Only the first result is used,
    // and the copy lets the list be freed before the attempts begin.
    std::memcpy(&target, result->ai_addr, sizeof(target));
    ::freeaddrinfo(result);

    // Each attempt uses a new socket and takes about a second unless it succeeds or fails for
    // good, so a host that keeps refusing costs about nine seconds, with no pause after the tenth
    // try. The abort flag is read only between attempts and may take about a second to act.
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (abort && abort->load())
            return -1;
        const auto started = std::chrono::steady_clock::now();
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0)
            return -1;
        const int on = 1;
        (void)::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        // Non-blocking, so that connect returns at once and poll can limit the wait. Blocking mode
        // is restored before the socket goes to the caller.
        if (!SetBlocking(s, false)) {
            ::close(s);
            return -1;
        }
        if (::connect(s, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0) {
            SetBlocking(s, true);
            return s;
        }
        if (errno != EINPROGRESS && errno != EWOULDBLOCK && errno != ECONNREFUSED) {
            ::close(s);
            return -1;
        }
        // A connection refused at once has nothing to poll for; 0 sends it straight to the pause
        // and the next attempt.
        const int ready = errno == ECONNREFUSED ? 0 : PollFor(s, POLLOUT, kConnectAttemptMs);
        if (ready < 0) {
            ::close(s);
            return -1;
        }
        if (ready > 0) {
            int error = 0;
            socklen_t len = sizeof(error);
            // A failed connection also ends the poll, so SO_ERROR has to tell success from
            // failure.
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
                SetBlocking(s, true);
                return s;
            }
        }
        ::close(s);
        // A refused attempt still takes its full second before the next one.
        const auto left = std::chrono::milliseconds(kConnectAttemptMs)
                          - (std::chrono::steady_clock::now() - started);
        if (left > std::chrono::milliseconds(0) && attempt + 1 < kConnectAttempts)
            std::this_thread::sleep_for(left);
    }
    return -1;
}

char* ResolveHostAddress(const char* host)
{
    if (!host)
        return nullptr;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    // The port is only there to complete the lookup; just the address is read from the result.
    if (::getaddrinfo(host, "80", &hints, &result) != 0 || !result)
        return nullptr;
    char text[INET_ADDRSTRLEN] = {};
    const auto* a = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
    const bool ok = ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text)) != nullptr;
    ::freeaddrinfo(result);
    // strdup allocates the text, so the caller must free it.
    return ok ? ::strdup(text) : nullptr;
}

// Returns size once the buffer is full, or the bytes received so far on a timeout, error or closed
// peer, so a short count does not tell these apart. Only a socket of -1 gives -1. The timeout
// applies to each wait, not to the whole call, and a negative one waits without limit.
int SocketReceive(int socket, int timeoutMs, uint8_t* buffer, int size)
{
    if (socket == -1)
        return -1;
    if (size <= 0 || !buffer)
        return 0;
    int received = 0;
    int zeroReads = 0;
    while (received < size) {
        const int ready = PollFor(socket, POLLIN, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready <= 0)
            return received;
        const ssize_t n = ::recv(socket, buffer + received, static_cast<size_t>(size - received), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return received;
        }
        if (n == 0) {
            // The peer closed; a few more looks before giving up.
            if (++zeroReads > kMaxZeroReads)
                return received;
            // A closed socket polls as readable at once, so without the pause the repeats would
            // spin. The sixth zero read gives up, after about 25 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        received += static_cast<int>(n);
    }
    return size;
}

// Returns 0 only when every byte was handed to the kernel. After -1 part of the message may
// already be sent, so the caller cannot simply send it again on the same stream.
int SocketSendAll(int socket, const void* data, int length)
{
    if (length <= 0)
        return length == 0 ? 0 : -1;
    if (socket < 0 || !data)
        return -1;
    const auto* p = static_cast<const uint8_t*>(data);
    int left = length;
    // One deadline for the whole message: a peer that reads a trickle must not
    // stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSendDeadlineMs);
    while (left > 0) {
        // Recomputed on each pass, so partial sends and signals use up the same four seconds. The
        // cast truncates: less than one millisecond left counts as expired.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (wait.count() <= 0)
            return -1;
        const int ready = PollFor(socket, POLLOUT, static_cast<int>(wait.count()));
        if (ready <= 0 || (ready & (POLLERR | POLLNVAL)))
            return -1;
        // Never SIGPIPE: a closed peer is an error result, not a dead host.
        const ssize_t n = ::send(socket, p, static_cast<size_t>(left), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            // MSG_DONTWAIT makes send return when the buffer is full, even on a blocking socket,
            // so the waiting is left to poll and its deadline.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return -1;
        }
        p += n;
        left -= static_cast<int>(n);
    }
    return 0;
}

// Accepts one connection and keeps it only if it comes from peer, an IPv4 address in network byte
// order as in s_addr. Any other connection is closed and reported as kForeignPeer.
int AcceptFrom(int listener, uint32_t peer)
{
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    if (s < 0)
        return -1;
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != peer) {
        ::close(s);
        return kForeignPeer;
    }
    const int on = 1;
    (void)::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    (void)::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    return s;
}

// Never waits: -1 also means that no datagram was there. A datagram longer than size is cut, and
// an empty one gives 0.
int ReceiveDatagramFrom(int socket, uint32_t peer, uint8_t* buffer, int size)
{
    sockaddr_in from{};
    socklen_t length = sizeof(from);
    const ssize_t n = ::recvfrom(socket, buffer, static_cast<size_t>(size < 0 ? 0 : size), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0)
        return -1;
    // The datagram has already been taken from the socket and copied into buffer, so the caller
    // must ignore those bytes when this is returned.
    if (from.sin_family != AF_INET || from.sin_addr.s_addr != peer)
        return kForeignPeer;
    return static_cast<int>(n);
}

// The caller provides at least 255 bytes for hostName and 22 for address. The result is 0 even
// when no interface qualifies, and address is then left untouched, so it should be set beforehand.
int GetLocalIPv4Address(char* address, char* hostName)
{
    if (!address || !hostName)
        return -1;
    if (::gethostname(hostName, 255) != 0) {
        std::printf("gethostname error\n");
        std::fflush(stdout);
        return -1;
    }
    // A name that was cut short may come back without its terminator.
    hostName[254] = '\0';
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        std::printf("getaddrinfo error\n");
        std::fflush(stdout);
        return -1;
    }
    const std::string preferred = DefaultRouteInterface();
    const ifaddrs* chosen = nullptr;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface can be listed without an address, so the null test must come before the
        // family is read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK)
            || !(i->ifa_flags & IFF_UP))
            continue;
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if ((ntohl(a->sin_addr.s_addr) >> 24) == 127)
            continue;
        // The interface with the default route wins and ends the search; otherwise the first
        // usable one found stays as the fallback.
        if (!preferred.empty() && preferred == i->ifa_name) {
            chosen = i;
            break;
        }
        if (!chosen)
            chosen = i;
    }
    if (chosen) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* a = reinterpret_cast<const sockaddr_in*>(chosen->ifa_addr);
        if (::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text)))
            std::snprintf(address, 22, "%s", text);
    }
    ::freeifaddrs(list);
    return 0;
}

// Takes the first interface, by name, that has a six-byte address other than all zeros. out is
// written only on success.
bool ReadInterfaceAddress(uint8_t out[6])
{
    DIR* dir = ::opendir("/sys/class/net");
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "lo")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting gives the same choice for the same set of interfaces.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::ifstream in("/sys/class/net/" + name + "/address");
        std::string text;
        unsigned b[6];
        if (!std::getline(in, text)
            || std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6)
            continue;
        if ((b[0] | b[1] | b[2] | b[3] | b[4] | b[5]) == 0)
            continue;
        for (int i = 0; i < 6; ++i)
            out[i] = static_cast<uint8_t>(b[i]);
        return true;
    }
    return false;
}

int CreateServerSocket(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        MF_LOG_AS(kServerSocketFunction) << kServerSocketPrefix << "socket creation failure, port: " << port;
        return -1;
    }
    const int on = 1;
    // Lets a restarted server bind its port while old connections on it are still in TIME_WAIT.
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
        MF_LOG_AS(kServerSocketFunction) << kServerSocketPrefix << "socket setsockopt SO_REUSEADDR failure, port: " << port;
        ::close(s);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The range is tested before bind because the cast above wraps: 65537 would otherwise bind
    // port 1.
    if (port < 0 || port > 65535 || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0) {
        MF_LOG_AS(kServerSocketFunction) << kServerSocketPrefix << "socket bind failure, port: " << port;
        ::close(s);
        return -1;
    }
    if (::listen(s, 10) != 0) {
        MF_LOG_AS(kServerSocketFunction) << kServerSocketPrefix << "socket listen failure, port: " << port;
        ::close(s);
        return -1;
    }
    return s;
}

// The shutdown ends the connection even if another descriptor still refers to it, and on Linux
// wakes a thread blocked in a receive. Setting s to -1 makes a second call do nothing.
void CloseSocket(int& s)
{
    if (s < 0)
        return;
    ::shutdown(s, SHUT_RDWR);
    ::close(s);
    s = -1;
}

} // namespace MF_NAMESPACE

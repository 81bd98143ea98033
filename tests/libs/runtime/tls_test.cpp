// The runtime's TLS transport against OpenSSL's own command-line peers:
// `openssl s_server` for outgoing connections (verification, a peer that
// closes mid-write, one that stops reading) and `openssl s_client` for a
// served one. Certificates are made by `openssl req` for each run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/runtime/socket.h"
#include "libs/runtime/tls.h"
#include "tests/libs/airplay/airplay_test_support.h"

using namespace MF_NAMESPACE;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

int ConnectTo(int port)
{
    return airplaytest::ConnectFrom("127.0.0.1", port);
}

// What arrives up to the first line end (or the end of the connection).
std::string ReadLine(TlsTransport& tls)
{
    std::string line;
    char buffer[64];
    while (line.find('\n') == std::string::npos) {
        const int n = tls.Read(buffer, sizeof(buffer));
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    return line;
}

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// `openssl s_server -rev` (each line comes back reversed) on a free loopback
// port, stopped by its PID.
class ReversingServer {
public:
    ReversingServer(const std::string& cert, const std::string& key)
        : port(airplaytest::FreePort())
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            const std::string accept = "127.0.0.1:" + std::to_string(port);
            ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
                     key.c_str(), "-rev", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Listening once a plain connection gets through (s_server shrugs it off).
        for (int i = 0; i < 100; ++i) {
            const int s = ConnectTo(port);
            if (s >= 0) {
                ::close(s);
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~ReversingServer() { Kill(); }
    void Signal(int signal) { ::kill(pid_, signal); }
    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const int port;

private:
    pid_t pid_ = -1;
};

class TlsTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A SIGPIPE would kill this test program, as it would the host.
        std::signal(SIGPIPE, SIG_DFL);
        char pattern[] = "/tmp/runtime-tls-XXXXXX";
        dir = ::mkdtemp(pattern);
        cert = dir + "/cert.pem";
        key = dir + "/key.pem";
        const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
                                 "subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '"
                                 + key + "' -out '" + cert + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }

    TlsTransport::ClientOptions Trusting(const std::string& host)
    {
        TlsTransport::ClientOptions o;
        o.host = host;
        o.caFile = cert;
        return o;
    }

    // A verified connection to `server` on `*socket`; null when it failed.
    std::unique_ptr<TlsTransport> Connected(const ReversingServer& server, int* socket)
    {
        *socket = ConnectTo(server.port);
        return *socket >= 0 ? TlsTransport::Connect(*socket, Trusting("localhost")) : nullptr;
    }

    std::string dir, cert, key;
};

} // namespace

TEST_F(TlsTransportTest, OutgoingConnectionsVerifyTheCertificateAndItsName)
{
    ReversingServer server(cert, key);
    const struct {
        const char* what;
        TlsTransport::ClientOptions options;
        bool connects;
    } cases[] = {
        {"trusted, by name", Trusting("localhost"), true},
        {"trusted, by address", Trusting("127.0.0.1"), true},
        {"another name", Trusting("receiver.invalid"), false},
        {"system store (the certificate is self-made)", {"localhost", true, "", 4000}, false},
        {"no name to check", Trusting(""), false},
        {"verification off", {"localhost", false, "", 4000}, true},
    };
    for (const auto& c : cases) {
        const int s = ConnectTo(server.port);
        ASSERT_GE(s, 0) << c.what;
        auto tls = TlsTransport::Connect(s, c.options);
        EXPECT_EQ(tls != nullptr, c.connects) << c.what;
        if (tls) {
            ASSERT_EQ(tls->Write("hello\n", 6), 0) << c.what;
            EXPECT_EQ(ReadLine(*tls), "olleh\n") << c.what;
            tls->Shutdown();
        }
        ::close(s);
    }
}

TEST_F(TlsTransportTest, APeerThatClosesMidWriteOrStopsReadingEndsTheWriteWithoutSigpipe)
{
    std::vector<char> data(64 * 1024 * 1024, 'x');

    // The peer dies while a large write is under way.
    {
        ReversingServer server(cert, key);
        int s = -1;
        auto tls = Connected(server, &s);
        ASSERT_NE(tls, nullptr);
        std::thread killer([&] {
            std::this_thread::sleep_for(300ms);
            server.Kill();
        });
        const auto start = Clock::now();
        EXPECT_EQ(tls->Write(data.data(), static_cast<int>(data.size())), -1);
        EXPECT_LT(Seconds(start), 4.0 * 3);
        killer.join();
        // The transport stays failed; nothing more goes out.
        EXPECT_EQ(tls->Write("x", 1), -1);
        ::close(s);
    }

    // The peer stops reading: the write gives up at its one deadline.
    {
        ReversingServer server(cert, key);
        int s = -1;
        auto tls = Connected(server, &s);
        ASSERT_NE(tls, nullptr);
        server.Signal(SIGSTOP);
        const auto start = Clock::now();
        EXPECT_EQ(tls->Write(data.data(), static_cast<int>(data.size())), -1);
        const double took = Seconds(start);
        EXPECT_GE(took, 3.9);
        EXPECT_LT(took, 12.0);
        ::close(s);
    }
}

TEST_F(TlsTransportTest, ServedConnectionTalksToOpensslClient)
{
    TlsContext context = TlsTransport::ServerContext(cert, key);
    ASSERT_NE(context, nullptr);
    const int listener = ListenOnPort(0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string command = "echo ping | timeout 20 openssl s_client -connect 127.0.0.1:"
                                + std::to_string(ntohs(a.sin_port)) + " -quiet 2>/dev/null";
    FILE* client = ::popen(command.c_str(), "r");
    ASSERT_NE(client, nullptr);
    const int s = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(s, 0);
    auto tls = TlsTransport::Accept(s, context.get());
    ASSERT_NE(tls, nullptr);
    EXPECT_EQ(ReadLine(*tls), "ping\n");
    ASSERT_EQ(tls->Write("pong\n", 5), 0);
    tls->Shutdown();
    ::close(s);
    std::string out;
    char buffer[64];
    while (std::fgets(buffer, sizeof(buffer), client))
        out += buffer;
    ::pclose(client);
    EXPECT_EQ(out, "pong\n");
    ::close(listener);

    // A plain-text peer is refused within the deadline.
    const int plainListener = ListenOnPort(0);
    ::getsockname(plainListener, reinterpret_cast<sockaddr*>(&a), &len);
    const int plain = ConnectTo(ntohs(a.sin_port));
    ASSERT_GE(plain, 0);
    ASSERT_EQ(::send(plain, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), 18);
    const int accepted = ::accept(plainListener, nullptr, nullptr);
    EXPECT_EQ(TlsTransport::Accept(accepted, context.get()), nullptr);
    ::close(accepted);
    ::close(plain);
    ::close(plainListener);
}

// The runtime's TCP helpers against real loopback peers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libs/runtime/socket.h"

using namespace MF_NAMESPACE;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

uint16_t LocalPort(int s)
{
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A connected pair over loopback: the runtime's listener and connect.
struct Pair {
    int listener = -1, client = -1, server = -1;
    Pair()
    {
        listener = ListenOnPort(0);
        if (listener < 0)
            return;
        std::atomic<bool> abort{false};
        client = SocketConnect("127.0.0.1", LocalPort(listener), &abort);
        server = ::accept(listener, nullptr, nullptr);
    }
    ~Pair()
    {
        for (int s : {listener, client, server})
            if (s >= 0)
                ::close(s);
    }
};

double Seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class SocketTest : public ::testing::Test {
protected:
    // A SIGPIPE would kill this test program, as it would the host.
    void SetUp() override { std::signal(SIGPIPE, SIG_DFL); }
};

} // namespace

TEST_F(SocketTest, ReceiveReturnsWhatArrivedBeforeThePeerClosed)
{
    Pair p;
    ASSERT_GE(p.client, 0);
    ASSERT_GE(p.server, 0);
    ASSERT_EQ(SocketSendAll(p.server, "0123456789", 10), 0);
    ::close(p.server);
    p.server = -1;
    uint8_t buffer[20] = {};
    EXPECT_EQ(SocketReceive(p.client, -1, buffer, 20), 10);
    EXPECT_EQ(std::memcmp(buffer, "0123456789", 10), 0);

    EXPECT_EQ(SocketReceive(-1, 100, buffer, 20), -1);
    EXPECT_EQ(SocketReceive(p.client, 100, buffer, 0), 0);
}

TEST_F(SocketTest, ReceiveEndsAtItsTimeOutWithWhatArrived)
{
    Pair p;
    ASSERT_GE(p.server, 0);
    ASSERT_EQ(SocketSendAll(p.server, "abc", 3), 0);
    uint8_t buffer[8];
    const auto start = Clock::now();
    EXPECT_EQ(SocketReceive(p.client, 300, buffer, 8), 3);
    EXPECT_LT(Seconds(start), 5.0);
    ASSERT_EQ(SocketSendAll(p.server, "12345678", 8), 0);
    EXPECT_EQ(SocketReceive(p.client, 1000, buffer, 8), 8);
}

TEST_F(SocketTest, SendAllToAPeerThatStopsReadingFailsAfterFourSeconds)
{
    Pair p;
    ASSERT_GE(p.server, 0);
    EXPECT_EQ(SocketSendAll(p.client, "", 0), 0);
    // The peer never reads; the data is far more than both socket buffers hold.
    std::vector<uint8_t> data(64 * 1024 * 1024, 0x5A);
    const auto start = Clock::now();
    EXPECT_EQ(SocketSendAll(p.client, data.data(), static_cast<int>(data.size())), -1);
    const double took = Seconds(start);
    EXPECT_GE(took, 3.9);
    EXPECT_LT(took, 20.0);
}

TEST_F(SocketTest, SendAllToAPeerReadingATrickleEndsAtOneDeadline)
{
    Pair p;
    ASSERT_GE(p.server, 0);
    // Small buffers on both sides, and a reader that takes a little every
    // 300 ms: each wait ends well within 4 s, the whole message would not.
    const int small = 4096;
    ::setsockopt(p.client, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    ::setsockopt(p.server, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[512];
        while (!done) {
            std::this_thread::sleep_for(300ms);
            (void)::recv(p.server, buffer, sizeof(buffer), MSG_DONTWAIT);
        }
    });
    std::vector<uint8_t> data(4 * 1024 * 1024, 0x5A);
    const auto start = Clock::now();
    EXPECT_EQ(SocketSendAll(p.client, data.data(), static_cast<int>(data.size())), -1);
    const double took = Seconds(start);
    done = true;
    reader.join();
    EXPECT_GE(took, 3.9);
    EXPECT_LT(took, 12.0);
}

TEST_F(SocketTest, SendAllToAClosedPeerFailsWithoutSigpipe)
{
    Pair p;
    ASSERT_GE(p.server, 0);
    // Close with a reset so the next sends meet a dead connection at once.
    linger hard{1, 0};
    ::setsockopt(p.server, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    ::close(p.server);
    p.server = -1;
    std::this_thread::sleep_for(50ms);
    std::vector<uint8_t> data(4096, 1);
    int result = 0;
    for (int i = 0; i < 5 && result == 0; ++i)
        result = SocketSendAll(p.client, data.data(), static_cast<int>(data.size()));
    EXPECT_EQ(result, -1);
}

TEST_F(SocketTest, ConnectHonoursAbortAndGivesUpAfterTenRefusedSeconds)
{
    std::atomic<bool> abort{true};
    auto start = Clock::now();
    EXPECT_EQ(SocketConnect("127.0.0.1", 9, &abort), -1);
    EXPECT_LT(Seconds(start), 0.5);

    // A port nobody listens on: bind one, learn it, close it.
    int s = ListenOnPort(0);
    ASSERT_GE(s, 0);
    const uint16_t port = LocalPort(s);
    ::close(s);
    abort = false;
    start = Clock::now();
    EXPECT_EQ(SocketConnect("127.0.0.1", port, &abort), -1);
    const double took = Seconds(start);
    EXPECT_GE(took, 8.5); // ten attempts of one second (the last needs no pause after it)
    EXPECT_LT(took, 40.0);

    // Abort set while attempts are running ends them at the next attempt.
    std::thread setter([&] {
        std::this_thread::sleep_for(1500ms);
        abort = true;
    });
    start = Clock::now();
    EXPECT_EQ(SocketConnect("127.0.0.1", port, &abort), -1);
    EXPECT_LT(Seconds(start), 6.0);
    setter.join();
}

TEST_F(SocketTest, ListenBindAndResolve)
{
    int a = ListenOnPort(0);
    ASSERT_GE(a, 0);
    // The same port again cannot be bound.
    EXPECT_EQ(ListenOnPort(LocalPort(a)), -1);
    int raw = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(BindToPort(raw, LocalPort(a)), -1);
    EXPECT_EQ(BindToPort(raw, 0), 0);
    EXPECT_EQ(BindToPort(-1, 0), -1);
    ::close(raw);
    ::close(a);

    char* address = ResolveHostAddress("127.0.0.5");
    ASSERT_NE(address, nullptr);
    EXPECT_STREQ(address, "127.0.0.5");
    std::free(address);
    EXPECT_EQ(ResolveHostAddress(nullptr), nullptr);
}

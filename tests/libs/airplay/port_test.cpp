// The default port search, inside a network namespace of its own.
#include <gtest/gtest.h>

#include "airplay_test_support.h"
#include "libs/airplay/RzPelorusServer.h"
#include "libs/airplay/public/PelorusApi.h"

using namespace orvanti::pelorus::sdk;
using namespace airplaytest;

// Occupies TCP port 7000 on all addresses and expects the server to settle on 7001 and answer
// there. The blocking socket must be bound and listening before Init, because the search runs
// inside that call. Port 7001 has to be free as well, or the expected number would not hold.
TEST(AirplayPortTest, WithPort7000TakenTheServerListensOn7001)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(7000);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(taken, 1), 0);

    RecordingHost host;
    PelorusApi api;
    ASSERT_EQ(api.Init(&host, "Room", 1, 0), 0);
    RzPelorusServer* server = RzPelorusServer::GetInstance();
    EXPECT_EQ(server->mainPort, 7001);
    EXPECT_EQ(server->secondPort, 29053);
    const int s = ConnectFrom("127.0.0.1", 7001);
    ASSERT_GE(s, 0);
    // A real exchange shows that the server answers on this port, beyond the number stored in
    // mainPort.
    ASSERT_TRUE(SendText(s, "FLUSH * RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
    EXPECT_EQ(ReadHead(s), "RTSP/1.0 200 OK\r\nCSeq: 1\r\nServer: AirTunes/230.33\r\n\r\n");
    ::close(s);
    api.CloseServer();
    ::close(taken);
}

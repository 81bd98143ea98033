// The local address is an interface address, the default route's first, never
// loopback. Runs inside a network namespace with two veth links.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "libs/runtime/socket.h"

using namespace MF_NAMESPACE;

namespace {
void Shell(const std::string& cmd)
{
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}
} // namespace

TEST(LocalAddressTest, PrefersTheDefaultRouteInterfaceAndNeverLoopback)
{
    if (!std::getenv("LUMARO_NETNS"))
        GTEST_SKIP() << "needs the netns rig";
    char address[22];
    char host[255];
    std::strcpy(address, "untouched");
    // Only loopback has an address: nothing is written.
    ASSERT_EQ(GetLocalIPv4Address(address, host), 0);
    EXPECT_STREQ(address, "untouched");
    EXPECT_GT(std::strlen(host), 0u);

    Shell("ip addr add 10.88.0.2/24 dev ap0");
    ASSERT_EQ(GetLocalIPv4Address(address, host), 0);
    EXPECT_STREQ(address, "10.88.0.2");

    Shell("ip addr add 10.77.0.2/24 dev ap1 && ip route add default via 10.77.0.1 dev ap1");
    ASSERT_EQ(GetLocalIPv4Address(address, host), 0);
    EXPECT_STREQ(address, "10.77.0.2");
}

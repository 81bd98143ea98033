// The engine's proxy settings: change announcements, comparison and the
// allocator's proxy kind.
#include "rtc/proxyconfig.h"

#include <gtest/gtest.h>

#include <QStringList>

using qvrtc::ProxyConfig;

namespace {

// The names of the change signals, in the order they come.
struct Recorder
{
    // The lambdas capture this and have no context object, so the connections last as long as
    // config. A Recorder must stay where it was built and see no signals after its end.
    explicit Recorder(ProxyConfig& config)
    {
// One argument gives both the signal to connect and, through #, the recorded text, so the two
// cannot drift apart.
#define RECORD(signal) QObject::connect(&config, &ProxyConfig::signal, [this] { names.append(#signal); })
        RECORD(typeChanged); RECORD(ipChanged); RECORD(portChanged); RECORD(usernameChanged);
        RECORD(passwordChanged); RECORD(autoConfigURLChanged); RECORD(agentChanged);
#undef RECORD
    }
    QStringList names;
};

TEST(ProxyConfigTest, AssignAnnouncesOnlyChangedFieldsInFieldOrder)
{
    ProxyConfig held;
    Recorder recorder(held);
    ProxyConfig given;
    EXPECT_FALSE(held != given);
    held.assign(given);
    EXPECT_TRUE(recorder.names.isEmpty());

    given.setAutoConfigURL("http://pac.example/proxy.pac");
    ASSERT_TRUE(held != given);
    held.assign(given);
    EXPECT_EQ(recorder.names, QStringList{"autoConfigURLChanged"});
    EXPECT_EQ(held.autoConfigURL(), "http://pac.example/proxy.pac");

    recorder.names.clear();
    // Port is set before type, yet typeChanged is expected first: the order comes from assign, not
    // from the setters. The URL already matches and stays silent.
    given.setPort(3128);
    given.setType(1);
    held.assign(given);
    EXPECT_EQ(recorder.names, (QStringList{"typeChanged", "portChanged"}));
    EXPECT_TRUE(held == given);
}

TEST(ProxyConfigTest, SettersAnnounceOnlyChangesAndCopiesHaveNoParent)
{
    QObject owner;
    ProxyConfig config(&owner);
    Recorder recorder(config);
    // Five setter calls give three names, as repeating a value announces nothing.
    config.setIp("10.0.0.1");
    config.setIp("10.0.0.1");
    config.setUsername("bob");
    config.setPassword("pa55");
    config.setPassword("pa55");
    EXPECT_EQ(recorder.names, (QStringList{"ipChanged", "usernameChanged", "passwordChanged"}));

    // The source has a parent, the copy must not: a parent would try to delete this stack object.
    const ProxyConfig copy(config);
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_TRUE(copy == config);
    EXPECT_EQ(copy.password(), "pa55");
    EXPECT_EQ(ProxyConfig().type(), 0);
    EXPECT_EQ(ProxyConfig().port(), 0);
}

TEST(ProxyConfigTest, AllocatorProxyKind)
{
    // Types 3 and 4 share the HTTPS kind with 1, while 7 and -1 lie outside the mapping and come
    // back unchanged.
    const std::pair<int, int> cases[] = {{0, qvrtc::PROXY_NONE},  {1, qvrtc::PROXY_HTTPS},   {2, qvrtc::PROXY_SOCKS5},
                                         {3, qvrtc::PROXY_HTTPS}, {4, qvrtc::PROXY_HTTPS},   {5, qvrtc::PROXY_UNKNOWN},
                                         {7, 7},                  {-1, -1}};
    for (const auto& [type, kind] : cases) {
        ProxyConfig config;
        config.setType(type);
        EXPECT_EQ(config.webrtcProxyType(), kind) << type;
    }
}

} // namespace

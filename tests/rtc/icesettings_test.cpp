#include "rtc/iceservers.h"
#include "rtc/logredaction.h"
#include "rtc/proxy.h"
#include "rtc/webrtcbinicesettings.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace qvrtc;

namespace {

ProxyConfig proxy(int type, const QString& ip = {}, int port = 0, const QString& user = {}, const QString& pass = {})
{
    ProxyConfig config;
    config.setType(type);
    config.setIp(ip);
    config.setPort(port);
    config.setUsername(user);
    config.setPassword(pass);
    return config;
}

} // namespace

TEST(IceServers, StunEntryHasNoCredentialsTurnEntryHasThem)
{
    IceServers list;
    list.username = "1700000000:alice";
    list.password = "c2VjcmV0/+=";
    list.addStunServer({"stun:a.test:3478", "stun:b.test:3478"});
    list.addTurnServer({"turns:t.test:5349"});
    ASSERT_EQ(list.servers.size(), 2u);
    EXPECT_EQ(list.servers[0], (IceServer {{"stun:a.test:3478", "stun:b.test:3478"}, "", ""}));
    EXPECT_EQ(list.servers[1], (IceServer {{"turns:t.test:5349"}, "1700000000:alice", "c2VjcmV0/+="}));
    EXPECT_TRUE(QMetaType::type("qvrtc::IceServers") != QMetaType::UnknownType);
}

TEST(WebrtcbinIceSettings, MapsServersAndProxy)
{
    const std::vector<IceServer> servers {
        {{"stun:a.test:3478", "stun:b.test:3478"}, "", ""},
        {{"turns:t.test:5349", "turn:t.test:3478?transport=tcp"}, "1700000000:alice", "ab/c+d=="},
    };
    struct Case
    {
        const char* name;
        ProxyConfig proxy;
        QString httpProxy;
        const char* note;
    };
    const Case cases[] = {
        {"none", proxy(0), "", nullptr},
        {"http", proxy(1, "127.0.0.1", 8888), "http://127.0.0.1:8888", nullptr},
        {"http_user", proxy(3, "p.test", 8080, "bob:x", "p@ss/"), "http://bob%3Ax:p%40ss%2F@p.test:8080", nullptr},
        {"http_no_port", proxy(4, "p.test", 0), "", "HTTP proxy without address or port"},
        {"socks", proxy(2, "127.0.0.1", 1080), "", "SOCKS5 proxy is not supported for media"},
        {"other", proxy(5, "127.0.0.1", 1080), "", "Proxy type 5 is not supported for media"},
    };
    for (const Case& c : cases) {
        const WebrtcbinIceSettings settings = WebrtcbinIceSettings::from(servers, c.proxy);
        EXPECT_EQ(settings.stunServer, "stun://a.test:3478") << c.name;
        EXPECT_EQ(settings.turnServers,
                  QStringList({"turns://1700000000%3Aalice:ab%2Fc%2Bd%3D%3D@t.test:5349",
                               "turn://1700000000%3Aalice:ab%2Fc%2Bd%3D%3D@t.test:3478?transport=tcp"}))
            << c.name;
        EXPECT_EQ(settings.httpProxy, c.httpProxy) << c.name;
        EXPECT_TRUE(settings.notes.filter("dropped stun:b.test:3478").size() == 1) << c.name;
        if (c.note)
            EXPECT_EQ(settings.notes.filter(c.note).size(), 1) << c.name;
        EXPECT_TRUE(settings.notes.filter("alice").isEmpty() && settings.notes.filter("ab/c").isEmpty()) << c.name;
    }
}

TEST(LogRedaction, HidesUserInformationAndRegisteredSecrets)
{
    LogRedaction::addSecret("s3cr/t+=");
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"adding turn://17%3Aal:pw%2F@127.0.0.1:3478", "adding turn://***@127.0.0.1:3478"},
        {"proxy http://bob:pa55@p.test:8080 set", "proxy http://***@p.test:8080 set"},
        {"password s3cr/t+= seen", "password *** seen"},
        {"password s3cr%2Ft%2B%3D seen", "password *** seen"},
        {"stun://a.test:3478", "stun://a.test:3478"},
        {"credentials ufrag:abc pwd:Xy12/+z more", "credentials ufrag:abc pwd:*** more"},
        {"a=ice-pwd:Xy12/+z", "a=ice-pwd:***"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogRedaction::redact(c.in), QString(c.out)) << c.in;
}

TEST(Proxy, SetConfigAnnouncesOnlyChangedFields)
{
    Proxy* singleton = Proxy::instance();
    singleton->setConfig(ProxyConfig());
    QSignalSpy type(singleton, &Proxy::typeChanged);
    QSignalSpy port(singleton, &Proxy::portChanged);
    QSignalSpy ip(singleton, &Proxy::ipChanged);
    ProxyConfig next = proxy(1, QString(), 3128);
    singleton->setConfig(next);
    singleton->setConfig(next);
    EXPECT_EQ(type.count(), 1);
    EXPECT_EQ(port.count(), 1);
    EXPECT_EQ(ip.count(), 0);
    EXPECT_TRUE(singleton->config() == next);
    singleton->setConfig(ProxyConfig());
}

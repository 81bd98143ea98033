// Which URLs and addresses a fetch chosen by someone else may go to.
#include "services/remotetargetpolicy.h"

#include <gtest/gtest.h>

using nuvel::RemoteTargetPolicy;

// Feeds tables of addresses and URLs to the static refuse functions, which return an empty text
// for an allowed target and a reason otherwise. Each row compares that emptiness with its allowed
// flag and prints the reason on a mismatch.
TEST(RemoteTargetPolicyTest, AddressesOfThisMachineAndLinkLocalOnesAreRefused)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"192.168.1.20", true},
        {"10.77.0.1", true},
        {"8.8.8.8", true},
        {"2001:db8::1", true},
        {"fd00::5", true},
        {"::ffff:192.168.1.20", true},
        {"127.0.0.1", false},
        {"127.255.0.9", false},
        {"::1", false},
        {"::ffff:127.0.0.1", false},
        {"0.0.0.0", false},
        {"0.1.2.3", false},
        {"::", false},
        {"::ffff:0.0.0.0", false},
        {"169.254.7.1", false},
        {"::ffff:169.254.0.1", false},
        {"fe80::1", false},
        {"febf::1", false},
    };
    for (const Case& row : cases) {
        const QString why = RemoteTargetPolicy::refuseAddress(QHostAddress(QString::fromLatin1(row.address)));
        EXPECT_EQ(why.isEmpty(), row.allowed) << row.address << ": " << why.toStdString();
    }
    // A default-constructed address is null and must not pass as unknown but harmless.
    EXPECT_FALSE(RemoteTargetPolicy::refuseAddress(QHostAddress()).isEmpty());
}

TEST(RemoteTargetPolicyTest, OnlyHttpAndHttpsWithANamedOrAllowedHost)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    // A host name passes on its scheme alone, without a lookup; a literal address is judged at
    // once.
    const Case cases[] = {
        {"http://example.invalid/a.png", true},
        {"HTTPS://example.invalid:8443/a.png", true},
        {"http://10.0.0.2:8080/a.png", true},
        {"http://[2001:db8::2]/a.png", true},
        {"ftp://10.0.0.2/a.png", false},
        {"file:///etc/passwd", false},
        {"data:image/png;base64,AAAA", false},
        {"qrc:/images/a.png", false},
        {"http:///a.png", false},
        {"http://127.0.0.1/a.png", false},
        {"http://[::ffff:127.0.0.1]/a.png", false},
        {"http://0.0.0.0/a.png", false},
        {"http://169.254.169.254/latest", false},
        {"http://[fe80::1]/a.png", false},
    };
    for (const Case& row : cases) {
        const QString why = RemoteTargetPolicy::refuseUrl(QUrl(QString::fromLatin1(row.url)));
        EXPECT_EQ(why.isEmpty(), row.allowed) << row.url << ": " << why.toStdString();
    }
}

TEST(RemoteTargetPolicyTest, OneRefusedAddressRefusesTheHost)
{
    EXPECT_TRUE(RemoteTargetPolicy::refuseAddresses({QHostAddress("192.168.1.2"), QHostAddress("10.0.0.1")}).isEmpty());
    EXPECT_FALSE(RemoteTargetPolicy::refuseAddresses({QHostAddress("192.168.1.2"), QHostAddress("127.0.0.1")}).isEmpty());
    // An empty list, as from a lookup without results, is refused too.
    EXPECT_FALSE(RemoteTargetPolicy::refuseAddresses({}).isEmpty());
}

// Which URLs and addresses a media fetch may reach, as tables.
#include <gtest/gtest.h>

#include <string>

#include "libs/airplay/urlplayback/FetchTargetPolicy.h"

using orvanti::pelorus::sdk::FetchTargetPolicy;

// Runs tables of inputs through FetchTargetPolicy and compares the answers. RefuseUrl and
// RefuseAddress return null for an input they accept and something else for one they refuse, so a
// row's allowed flag is compared with a null test. PortFor returns the port itself. A failed row
// prints its input and the remaining rows still run.
TEST(FetchTargetPolicy, Urls)
{
    struct Case {
        std::string url;
        bool allowed;
    } cases[] = {
        {"http://media.test/a.m3u8", true},
        {"HTTPS://media.test:8443/a.m3u8?x=1#f", true},
        {"http://10.0.0.5/\xc3\xa9t\xc3\xa9.m3u8", true},
        {"ftp://media.test/http.m3u8", false},
        {"file:///etc/passwd", false},
        {"media.test/a.m3u8", false},
        {"http://media.test/a b.m3u8", false},
        {"http://media.test/a.m3u8\r\nX-Injected: 1", false},
        {"http://media.test/a\n.m3u8", false},
        {"http://media.test/a\t.m3u8", false},
        {"http://media.test/a\x7f.m3u8", false},
        {"http:///a.m3u8", false},
        {"http://media.test:0/a", false},
        {"http://media.test:65536/a", false},
        {"http://media.test:/a", false},
        {"http://media.test:8x/a", false},
        {"http://" + std::string(254, 'h') + "/a", false},
        {"http://media.test/" + std::string(2047 - 18, 'a'), true},
        {"http://media.test/" + std::string(2048 - 18, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FetchTargetPolicy::RefuseUrl(c.url.c_str()) == nullptr, c.allowed) << c.url;
}

TEST(FetchTargetPolicy, Addresses)
{
    struct Case {
        const char* address;
        bool allowed;
    } cases[] = {
        {"10.213.0.2", true},     {"192.168.1.20", true},  {"172.16.0.1", true},  {"8.8.8.8", true},
        {"127.0.0.1", false},     {"127.2.3.4", false},    {"0.0.0.0", false},    {"0.1.2.3", false},
        {"169.254.77.1", false},  {"169.254.0.1", false},  {"169.253.0.1", true}, {"::1", false},
        {"localhost", false},     {"", false},             {"128.0.0.1", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FetchTargetPolicy::RefuseAddress(c.address) == nullptr, c.allowed) << c.address;
    EXPECT_NE(FetchTargetPolicy::RefuseAddress(nullptr), nullptr);
}

TEST(FetchTargetPolicy, PortsByScheme)
{
    // A port in the URL wins over the scheme's default, and the colon in "u:p@" must not be taken
    // for the start of a port. A scheme other than http and https gives 0.
    struct Case {
        const char* url;
        int port;
    } cases[] = {
        {"http://media.test/a", 80},        {"https://media.test/a", 443},     {"https://media.test:80/a", 80},
        {"http://media.test:443/a", 443},   {"http://u:p@media.test/a", 80},   {"https://u:p@media.test:8443", 8443},
        {"HTTPS://media.test?x=1", 443},    {"ftp://media.test/a", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FetchTargetPolicy::PortFor(c.url), c.port) << c.url;
}

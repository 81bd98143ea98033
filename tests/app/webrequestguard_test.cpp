// The web view's request guard: schemes, literal addresses and the names the
// engine resolves past its proxy. Other names are the proxy's (webproxy_test).
#include "app/webrequestguard.h"

#include <gtest/gtest.h>

namespace {

using nuvel::WebRequestGuard;

TEST(WebRequestGuardTest, AllowsWebPagesOnLanAddressesOnly)
{
    const struct {
        const char* url;
        bool allowed;
    } rows[] = {
        {"about:blank", true},
        {"HTTP://LAN.TEST/", true},
        {"http://192.168.5.20/", true},
        {"http://[2001:db8::1]/", true},
        {"about:config", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<b>x</b>", false},
        {"javascript:alert(1)", false},
        {"ftp://lan.test/", false},
        {"blob:http://lan.test/1234", false},
        {"http://127.0.0.1/", false},
        {"http://127.8.9.10:631/", false},
        {"http://[::1]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://0.0.0.0/", false},
        {"http://[::]/", false},
        {"http://169.254.169.254/latest", false},
        {"http://[fe80::1]/", false},
        {"http://localhost/", false},
        {"http://LOCALHOST./", false},
        {"http://printer.localhost/", false},
        // The engine would resolve these itself, past its proxy.
        {"http://intranet/", false},
        {"http://printer./", false},
        // Names pass: the proxy resolves them once and checks that answer.
        {"http://lan.test/page", true},
        {"https://dual.test:8443/x?y", true},
        {"HTTP://LOOP.TEST/", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(WebRequestGuard::refuse(QUrl(QString::fromLatin1(row.url))).isEmpty(), row.allowed) << row.url;
}

} // namespace

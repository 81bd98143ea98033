// UrlInfo::Parse on numeric hosts (resolving them needs no name server).
#include <gtest/gtest.h>

#include <string>

#include "libs/runtime/url.h"

using namespace MF_NAMESPACE;

namespace {
std::string Or(const char* s)
{
    return s ? s : "<null>";
}
} // namespace

TEST(UrlInfoTest, SplitsEveryPart)
{
    const char* text = "HTTP://user:secret@127.0.0.1:8080/media/list.m3u8?x=1&y=2#frag";
    UrlInfo* u = UrlInfo::Parse(text);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->source, text);
    EXPECT_EQ(Or(u->scheme), "http");
    EXPECT_EQ(Or(u->user), "user");
    EXPECT_EQ(Or(u->password), "secret");
    EXPECT_EQ(Or(u->host), "127.0.0.1");
    EXPECT_EQ(Or(u->address), "127.0.0.1");
    EXPECT_EQ(Or(u->port), "8080");
    EXPECT_EQ(Or(u->path), "media/list.m3u8");
    EXPECT_EQ(Or(u->query), "x=1&y=2");
    EXPECT_EQ(Or(u->fragment), "frag");
    EXPECT_EQ(Or(u->copy), text);
    UrlInfo::Free(u);
}

TEST(UrlInfoTest, DefaultsAndRefusals)
{
    const struct {
        const char* url;
        const char* port;
        const char* path;
        const char* query;
        const char* fragment;
    } ok[] = {
        {"https://127.0.0.2", "80", nullptr, nullptr, nullptr},
        {"http://127.0.0.2:554", "554", nullptr, nullptr, nullptr},
        {"http://127.0.0.2/", "80", "", nullptr, nullptr},
        {"rtsp+x://127.0.0.2/a#b", "80", "a", nullptr, "b"},
        {"http://127.0.0.2/#f", "80", "", nullptr, "f"},
    };
    for (const auto& c : ok) {
        SCOPED_TRACE(c.url);
        UrlInfo* u = UrlInfo::Parse(c.url);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(Or(u->port), Or(c.port));
        EXPECT_EQ(Or(u->path), Or(c.path));
        EXPECT_EQ(Or(u->query), Or(c.query));
        EXPECT_EQ(Or(u->fragment), Or(c.fragment));
        EXPECT_EQ(u->user, nullptr);
        EXPECT_EQ(u->password, nullptr);
        UrlInfo::Free(u);
    }
    for (const char* bad : {"ht tp://127.0.0.1/", "http:/127.0.0.1/", "http//127.0.0.1", "://127.0.0.1",
                            "http:///path", "http://user@/x", "http://[::1]/x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(UrlInfo::Parse(bad), nullptr);
    }
    EXPECT_EQ(UrlInfo::Parse(nullptr), nullptr);
    UrlInfo::Free(nullptr);
}

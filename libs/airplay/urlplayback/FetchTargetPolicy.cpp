/*
 * Decides whether a URL or an IPv4 address may be fetched; the Refuse methods return the reason
 * against it, or null to allow it. RefuseUrl checks the text and port, and hands a host written as
 * an IPv4 address to RefuseAddress. A host name is not looked up here, so its address needs its
 * own RefuseAddress call.
 */
#include "libs/airplay/urlplayback/FetchTargetPolicy.h"

#include <arpa/inet.h>
#include <cstring>
#include <strings.h>

namespace orvanti::pelorus::sdk {

namespace {

// The text behind "scheme://", or null when the scheme is neither http nor https.
const char* Authority(const char* url)
{
    if (strncasecmp(url, "http://", 7) == 0)
        return url + 7;
    if (strncasecmp(url, "https://", 8) == 0)
        return url + 8;
    return nullptr;
}

} // namespace

const char* FetchTargetPolicy::RefuseUrl(const char* url)
{
    if (!url)
        return "no URL";
    // Reads at most one character past the limit, which is enough to know the URL is too long.
    const size_t length = strnlen(url, kMaxUrlLength + 1);
    if (length > kMaxUrlLength)
        return "URL too long";
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, because bytes from 0x80 up could otherwise be negative and pass for control
        // characters.
        const auto c = static_cast<unsigned char>(url[i]);
        if (c <= 0x20 || c == 0x7F)
            return "control character or space in URL";
    }
    const char* authority = Authority(url);
    if (!authority)
        return "scheme not http or https";
    const size_t authorityLength = std::strcspn(authority, "/?#");
    const char* at = static_cast<const char*>(std::memchr(authority, '@', authorityLength));
    const char* host = at ? at + 1 : authority;
    const size_t hostLength = std::strcspn(host, ":/?#");
    if (hostLength == 0 || hostLength > kMaxHostLength)
        return "host name empty or too long";
    if (PortFor(url) == 0)
        return "bad port";
    // An address written into the URL is refused before any connect is tried.
    char literal[16] = {};
    in_addr a{};
    if (hostLength < sizeof(literal)) {
        std::memcpy(literal, host, hostLength);
        if (::inet_pton(AF_INET, literal, &a) == 1)
            return RefuseAddress(literal);
    }
    return nullptr;
}

const char* FetchTargetPolicy::RefuseAddress(const char* address)
{
    in_addr a{};
    if (!address || ::inet_pton(AF_INET, address, &a) != 1)
        return "not an IPv4 address";
    const uint32_t host = ntohl(a.s_addr);
    if ((host >> 24) == 127)
        return "loopback address";
    if ((host >> 24) == 0)
        return "unspecified address";
    if ((host >> 16) == 0xA9FE)
        return "link-local address";
    return nullptr;
}

bool FetchTargetPolicy::IsHttps(const char* url)
{
    return url && strncasecmp(url, "https://", 8) == 0;
}

// Returns 0 for a null URL, another scheme or a malformed port; without a colon the scheme's
// default applies.
int FetchTargetPolicy::PortFor(const char* url)
{
    const char* authority = url ? Authority(url) : nullptr;
    if (!authority)
        return 0;
    const size_t authorityLength = std::strcspn(authority, "/?#");
    const char* at = static_cast<const char*>(std::memchr(authority, '@', authorityLength));
    const char* host = at ? at + 1 : authority;
    const char* end = authority + authorityLength;
    const char* colon = static_cast<const char*>(std::memchr(host, ':', static_cast<size_t>(end - host)));
    if (!colon)
        return IsHttps(url) ? 443 : 80;
    int port = 0;
    // A colon with nothing after it is refused, not read as the default port.
    if (colon + 1 == end)
        return 0;
    for (const char* p = colon + 1; p < end; ++p) {
        // Testing the range before each digit keeps the value at 655359 or less, so a long run of
        // digits cannot overflow.
        if (*p < '0' || *p > '9' || port > 65535)
            return 0;
        port = port * 10 + (*p - '0');
    }
    // Catches 0 and values such as 65536 that pass the limit only with their last digit.
    return port >= 1 && port <= 65535 ? port : 0;
}

} // namespace orvanti::pelorus::sdk

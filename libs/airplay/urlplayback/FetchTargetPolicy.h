// Which URLs and addresses a media fetch may go to. A sender picks the URLs,
// so nothing here trusts them: only http and https, no text that could end a
// request line, and never the receiver's own loopback, the unspecified or a
// link-local address (LAN addresses stay allowed: senders serve their media
// from them).
#pragma once

#include <cstdint>
#include <string>

namespace orvanti::pelorus::sdk {

class FetchTargetPolicy {
public:
    // Longest URL fetched; longer ones are refused, never cut.
    static constexpr size_t kMaxUrlLength = 2047;
    // Longest host name (a DNS name is at most 253 characters).
    static constexpr size_t kMaxHostLength = 253;

    // Null when the URL may be fetched, else why not (for the log line).
    [[nodiscard]] static const char* RefuseUrl(const char* url);
    // Null when the dotted IPv4 address may be connected to, else why not.
    [[nodiscard]] static const char* RefuseAddress(const char* address);
    // True for an https URL (case-insensitive scheme).
    [[nodiscard]] static bool IsHttps(const char* url);
    // The port to connect to: the one the URL names, else 80 or 443 by
    // scheme; 0 when the named port is not a number from 1 to 65535.
    [[nodiscard]] static int PortFor(const char* url);
};

} // namespace orvanti::pelorus::sdk

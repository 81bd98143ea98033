#pragma once

#include <cstddef>

namespace nuvel {

enum class ClientHelloVerdict {
    NeedMore, // the ClientHello is not complete yet
    Accept, // offers TLS 1.2 or later, or is something the TLS library must judge itself
    RefuseVersion, // offers only versions older than TLS 1.2
};

// Looks at the first bytes a client sent on a TLS connection and decides
// whether it can speak TLS 1.2 or later. Anything malformed or unusual is left
// to the TLS library (Accept); only a well-formed ClientHello whose versions
// are all older is refused here, so the client can be told with an alert.
ClientHelloVerdict inspectClientHello(const unsigned char* data, std::size_t size);

// A fatal "protocol_version" alert record, framed as TLS 1.0 as old clients expect.
inline constexpr unsigned char kProtocolVersionAlert[] = {0x15, 0x03, 0x01, 0x00, 0x02, 0x02, 0x46};

} // namespace nuvel

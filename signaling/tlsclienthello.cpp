/*
 * Judges from the first bytes of a connection whether a TLS client offers TLS 1.2 or later.
 * inspectClientHello checks the record and handshake headers and asks for more bytes until the
 * whole hello is there; judgeBody then walks its fields through nested Readers. No state is kept
 * between calls, so the buffer must start at the record header each time.
 */
#include "signaling/tlsclienthello.h"

#include <cstdint>

namespace nuvel {

namespace {

constexpr unsigned char kHandshakeRecord = 0x16;
constexpr unsigned char kClientHello = 0x01;
constexpr std::uint16_t kSupportedVersions = 43;
constexpr std::uint16_t kTls12 = 0x0303;

// A bounds-checked reader over one buffer; every read past the end fails.
class Reader
{
public:
    Reader(const unsigned char* data, std::size_t size)
        : data(data)
        , size(size)
    {
    }
    bool u8(unsigned& out)
    {
        if (size - at < 1)
            return false;
        out = data[at++];
        return true;
    }
    bool u16(unsigned& out)
    {
        if (size - at < 2)
            return false;
        out = unsigned(data[at]) << 8 | data[at + 1];
        at += 2;
        return true;
    }
    bool skip(std::size_t n)
    {
        // at never passes size, so the subtraction cannot wrap, while at + n could overflow for a
        // huge n.
        if (size - at < n)
            return false;
        at += n;
        return true;
    }
    bool sub(std::size_t n, Reader& out)
    {
        if (size - at < n)
            return false;
        // The parent steps over the part, so reads inside it cannot run into the next field.
        out = Reader(data + at, n);
        at += n;
        return true;
    }
    bool atEnd() const { return at == size; }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
};

// GREASE values (RFC 8701) say nothing about the versions a client speaks.
bool isGrease(unsigned version)
{
    // Matches 0x0a0a, 0x1a1a and so on up to 0xfafa, which as plain numbers would pass for
    // versions above TLS 1.2.
    return (version & 0x0f0f) == 0x0a0a;
}

ClientHelloVerdict judgeBody(Reader body)
{
    unsigned clientVersion = 0;
    unsigned length = 0;
    // Skips the random, session id, cipher suites and compression methods; length is reused for
    // each.
    if (!body.u16(clientVersion) || !body.skip(32) || !body.u8(length) || !body.skip(length) || !body.u16(length)
        || !body.skip(length) || !body.u8(length) || !body.skip(length))
        return ClientHelloVerdict::Accept;
    Reader extensions(nullptr, 0);
    if (body.atEnd() || !body.u16(length) || !body.sub(length, extensions))
        return clientVersion >= kTls12 ? ClientHelloVerdict::Accept : ClientHelloVerdict::RefuseVersion;
    while (!extensions.atEnd()) {
        unsigned type = 0;
        Reader extension(nullptr, 0);
        if (!extensions.u16(type) || !extensions.u16(length) || !extensions.sub(length, extension))
            return ClientHelloVerdict::Accept;
        if (type != kSupportedVersions)
            continue;
        Reader versions(nullptr, 0);
        if (!extension.u8(length) || !extension.sub(length, versions))
            return ClientHelloVerdict::Accept;
        unsigned version = 0;
        while (versions.u16(version)) {
            if (version >= kTls12 && !isGrease(version))
                return ClientHelloVerdict::Accept;
        }
        // The list overrides clientVersion: one holding just 0x0302 and 0x0301 is refused even if
        // clientVersion is 0x0303.
        return ClientHelloVerdict::RefuseVersion;
    }
    return clientVersion >= kTls12 ? ClientHelloVerdict::Accept : ClientHelloVerdict::RefuseVersion;
}

} // namespace

ClientHelloVerdict inspectClientHello(const unsigned char* data, std::size_t size)
{
    if (size < 5)
        return ClientHelloVerdict::NeedMore;
    if (data[0] != kHandshakeRecord)
        return ClientHelloVerdict::Accept;
    const std::size_t recordLength = std::size_t(data[3]) << 8 | data[4];
    // Leaves room for the handshake header and keeps recordLength - 4 below from wrapping.
    if (recordLength < 4)
        return ClientHelloVerdict::Accept;
    if (size - 5 < 4)
        return ClientHelloVerdict::NeedMore;
    const unsigned char* handshake = data + 5;
    if (handshake[0] != kClientHello)
        return ClientHelloVerdict::Accept;
    const std::size_t helloLength =
        std::size_t(handshake[1]) << 16 | std::size_t(handshake[2]) << 8 | handshake[3];
    // A ClientHello spread over several records is rare: the TLS library judges it.
    if (helloLength > recordLength - 4)
        return ClientHelloVerdict::Accept;
    // helloLength is at most 65531 here, which bounds how much a caller must buffer.
    if (size - 5 - 4 < helloLength)
        return ClientHelloVerdict::NeedMore;
    return judgeBody(Reader(handshake + 4, helloLength));
}

} // namespace nuvel

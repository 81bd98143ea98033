// Multicast DNS messages of the library's own responder (RFC 1035 wire form):
// the writer for its announcements and goodbyes and the reader for what
// arrives on port 5353. Both stay inside the buffers they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanti::pelorus::sdk {

constexpr size_t kMdnsMessageSize = 4096;
// Longest dotted name the responder composes or reads.
constexpr size_t kMdnsMaxName = 255;
// Longest label (RFC 1035).
constexpr size_t kMdnsMaxLabel = 63;

enum : uint16_t {
    kMdnsTypeA = 1,
    kMdnsTypePtr = 12,
    kMdnsTypeTxt = 16,
    kMdnsTypeSrv = 33,
    kMdnsTypeOpt = 41,
    kMdnsTypeNsec = 47,
    // Marks a record held ready-made in wire form.
    kMdnsTypeRaw = 255,
};

constexpr uint16_t kMdnsClassIn = 1;
constexpr uint16_t kMdnsCacheFlush = 0x8000;
constexpr uint16_t kMdnsFlagResponse = 0x8000;

struct MdnsHeader {
    uint16_t id = 0;
    uint16_t flags = 0;
    uint16_t questions = 0;
    uint16_t answers = 0;
    uint16_t authorities = 0;
    uint16_t additionals = 0;
};

// A record to write or one read from a message (a question has only name,
// type and class).
struct MdnsRecord {
    std::string name; // dotted, no trailing dot
    uint16_t type = 0;
    uint16_t rrClass = 0;
    uint32_t ttl = 0;
    uint16_t dataLength = 0;
    uint8_t address[4] = {};       // A
    std::string target;            // PTR and SRV target, NSEC next name
    std::vector<std::string> txt;  // TXT strings
    uint16_t priority = 0;         // SRV
    uint16_t weight = 0;           // SRV
    uint16_t port = 0;             // SRV
    uint8_t bitmap[5] = {};        // NSEC window 0
    std::vector<uint8_t> raw;      // the whole record, type kMdnsTypeRaw
};

// Writes the header and the records in order; the message length, or -1 when
// it does not fit `capacity` or a name or string cannot be encoded (a label
// over 63 bytes, a name over 255, a TXT string over 255).
int WriteMdnsMessage(const MdnsHeader& header, const std::vector<MdnsRecord>& records, uint8_t* buffer,
                     size_t capacity);

// Reads one datagram: 0 with the header and its entries (only the questions
// when the response bit is clear, records otherwise; the authority count is
// not read), or -1 for anything short, out of bounds, over-long or with a
// compression pointer that does not point back.
int ReadMdnsMessage(const uint8_t* data, size_t length, MdnsHeader* header, std::vector<MdnsRecord>* entries);

} // namespace orvanti::pelorus::sdk

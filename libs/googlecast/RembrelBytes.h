// Byte helpers of the connection code: the offer's hexadecimal keys and the
// Annex-B start codes that split H.264 access units.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanti::rembrel::sdk {

// The bytes of a hexadecimal text (upper or lower case); their count, or 0
// (with `out` emptied) when the text is empty, of odd length or holds a
// character that is no digit.
size_t HexToBytes(const std::string& text, std::vector<uint8_t>* out);

// What the previous scan of a stream saw at its end: a whole 00 00 01, a
// trailing 00 00, a trailing 00.
struct StartCodeState {
    bool afterStartCode = false;
    bool afterTwoZeros = false;
    bool afterZero = false;
};

// The position of the first byte of the next 00 00 01 at or after `start`,
// or `end` when there is none. With a state, a code that began in the bytes
// of the previous call is found too: the position then lies up to 3 before
// `start`, so it may be negative for a call at the start of a new buffer.
int64_t FindStartCode(const uint8_t* buffer, size_t start, size_t end, StartCodeState* state);

// Big-endian fields of the streaming packets; the caller checks the length.
inline uint16_t ReadBigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

} // namespace orvanti::rembrel::sdk

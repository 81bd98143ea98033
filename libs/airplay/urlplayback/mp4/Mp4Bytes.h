// Big-endian fields of box bytes already known to be in bounds.
#pragma once

#include <cstdint>

namespace orvanti::urlplayback {

inline uint16_t Mp4Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Mp4Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t Mp4Be64(const uint8_t* p) { return (uint64_t(Mp4Be32(p)) << 32) | Mp4Be32(p + 4); }

} // namespace orvanti::urlplayback

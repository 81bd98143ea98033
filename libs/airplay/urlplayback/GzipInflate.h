// Inflates one gzip member (RFC 1952 header, raw DEFLATE data) into a bounded
// area, so a small body cannot grow without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvanti::pelorus::sdk {

// Largest inflated playlist.
constexpr size_t kInflateCapacity = 1048576;

// 0 with the inflated bytes in `output`; -7 when the body is not gzip, its
// header runs past the body, the data is corrupt, or the output would pass
// `capacity`.
[[nodiscard]] int GzipInflate(const uint8_t* body, size_t length, std::vector<uint8_t>* output,
                              size_t capacity = kInflateCapacity);

} // namespace orvanti::pelorus::sdk

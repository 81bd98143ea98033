// The stream-type probe that runs before playback: one ranged GET, the first
// body bytes looked at.
#pragma once

#include <atomic>

namespace orvanti::pelorus::sdk {

constexpr int kMediaUrlUnknown = 0;
constexpr int kMediaUrlMp4 = 1;
constexpr int kMediaUrlHls = 2;

// 2 for an HLS playlist ("#EXT" in the first body bytes), 1 for an MP4 file
// ("ftyp"), 0 for anything else and on every failure.
[[nodiscard]] int FetchMediaUrl(const char* url, const std::atomic<bool>* abort);

} // namespace orvanti::pelorus::sdk

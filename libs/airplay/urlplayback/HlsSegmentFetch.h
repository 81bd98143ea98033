// Downloads one media segment of a playlist through the one HTTP client:
// its URL resolved against the playlist's, its byte range, its key (the last
// key entry at or before the segment), decryption as the bytes arrive, and
// redirects written back into the playlist.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libs/airplay/urlplayback/M3u8Parser.h"
#include "libs/airplay/urlplayback/MediaBudget.h"

namespace orvanti::pelorus::sdk {

// Longest segment taken, all a player may hold; a longer one is passed over.
constexpr size_t kHlsMaxSegmentBytes = MediaBudget::kPlayerBytes;
// A body ends after this many seconds without data.
constexpr int kHlsSegmentSilenceSeconds = 10;
// A fragmented-MP4 resource is requested again after this many seconds without data.
constexpr int kHlsFragmentSilenceSeconds = 2;

enum class HlsSegmentResult {
    kOk,
    // Not fetched (URL, connection, status, length): the next segment follows.
    kPassOver,
    // The segment's key cannot be used: protected content.
    kProtected,
    // The consumer ended the download.
    kStopped,
};

// Takes clear bytes as they arrive and returns how many it used (the rest
// come again with the next bytes); negative stops the download.
using HlsSegmentConsumer = std::function<long(const uint8_t* data, size_t length)>;

// Downloads segment `index` of `record`, whose URI is resolved against
// `baseUrl`; the clear bytes go to `consumer` when given, and otherwise the
// whole clear body into `data`.
HlsSegmentResult FetchHlsSegment(M3u8Parser* record, size_t index, const std::string& baseUrl,
                                 const std::atomic<bool>* abort, std::vector<uint8_t>* data,
                                 const HlsSegmentConsumer& consumer = {});

// Takes the bytes of a resource as they arrive; false ends the download.
using HlsResourceSink = std::function<bool(const uint8_t* data, size_t length)>;

// Downloads segment `index`'s resource from byte `firstByte` to its end into
// `sink`, undecrypted (fragmented MP4: consecutive byte ranges of one file);
// `received` counts the bytes the sink was given. kProtected when the
// segment has a key.
HlsSegmentResult FetchHlsResourceFrom(M3u8Parser* record, size_t index, const std::string& baseUrl,
                                      const std::atomic<bool>* abort, uint64_t firstByte, const HlsResourceSink& sink,
                                      uint64_t* received);

} // namespace orvanti::pelorus::sdk

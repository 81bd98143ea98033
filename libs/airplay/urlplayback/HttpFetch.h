// The one HTTP/1.1 client of the URL player's fetches: one GET per
// connection, plain or TLS by scheme, every target (redirects included)
// checked by FetchTargetPolicy, the resolved address checked and connected to
// without a second lookup, the head and body read with bounds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libs/airplay/urlplayback/HttpAnswerReader.h"

namespace orvanti::pelorus::sdk {

enum class HttpRequestForm {
    // Playlists and keys.
    kPlain,
    // Playlists from hosts that only answer browsers.
    kBrowserLike,
    // The stream-type probe: its own agent and a range from 0.
    kProbe,
    // Byte ranges of a media file: the probe's agent and the request's range.
    kRanged,
};

// Whole-fetch deadlines: playlists and keys; segments and MP4 header and index ranges.
constexpr int kPlaylistFetchSeconds = 30;
constexpr int kSegmentFetchSeconds = 60;

struct HttpFetchRequest {
    static constexpr int kMaxRedirects = 10;

    std::string url;
    HttpRequestForm form = HttpRequestForm::kPlain;
    HttpAnswerReader::Framing framing = HttpAnswerReader::Framing::kLengthOrChunks;
    // Most body bytes taken.
    size_t bodyCap = 0;
    // kRaw only: stop at the first body bytes instead of waiting for more.
    bool firstBytesOnly = false;
    // A redirect from https to http is refused.
    bool refuseDowngrade = false;
    // Seconds without data before a read gives up.
    int readTimeoutSeconds = 2;
    // Seconds for the whole fetch, redirects included, however the data
    // trickles in; 0: none (a stream bounded by its silence only).
    int totalSeconds = 0;
    const std::atomic<bool>* abort = nullptr;
    // kProbe and kRanged: the Range value after "bytes=" (see ByteRange);
    // empty for kProbe: "0-".
    std::string range;
    // Called with the body bytes not yet taken as they arrive, inside the
    // result's body, which it may rewrite in place (decryption). Returns how
    // many it took (the rest come again with the next bytes); negative ends
    // the fetch with kAborted.
    std::function<long(uint8_t* data, size_t length)> bodySink;
    // In place of `bodySink`, for bodies too large to keep: a 2xx body goes
    // here as it arrives (never kept, no cap); the sink returns false to end
    // the fetch early. The body ends at its Content-Length, or at the close
    // when it has none.
    std::function<bool(const uint8_t* data, size_t length)> streamSink;
};

enum class HttpFetchError {
    kNone = 0,
    // The URL (or a redirect target) is refused, cannot be parsed or does not resolve.
    kBadUrl,
    // The resolved address is refused.
    kRefusedAddress,
    kConnect,
    // The request could not be sent (TLS handshake included).
    kSend,
    // Nothing, or no complete head, arrived.
    kReceive,
    // A status outside 200..399, or 3xx without a usable Location.
    kStatus,
    kTooManyRedirects,
    kDowngrade,
    // Neither Content-Length nor chunks.
    kNoLength,
    kBodyTooLong,
    kBadHead,
    // The body ended before its announced end, or its chunks were broken.
    kShortBody,
    // The body sink refused the bytes.
    kAborted,
};

struct HttpFetchResult {
    HttpFetchError error = HttpFetchError::kNone;
    int status = 0;
    // The URL that answered (the last redirect target).
    std::string finalUrl;
    HttpHead head;
    std::vector<uint8_t> body;
};

// Runs the request; the result's error says how it ended. A 2xx answer ends
// it; 3xx answers are followed (at most kMaxRedirects times).
HttpFetchResult HttpFetch(const HttpFetchRequest& request);

// The request text for `form` (path and query with bytes above 0x7F
// percent-encoded), ending with the empty line. Null parts are absent.
// `range` is the kProbe and kRanged forms' Range value after "bytes=" (null: "0-").
std::string BuildHttpRequest(HttpRequestForm form, const char* host, const char* path, const char* query,
                             const char* range = nullptr);

// "first-last" for a Range header; a last byte below 0 asks for everything from the first.
std::string ByteRange(long long first, long long last);

} // namespace orvanti::pelorus::sdk

#include "libs/airplay/urlplayback/HlsSegmentFetch.h"

#include "libs/airplay/urlplayback/HttpFetch.h"
#include "libs/airplay/urlplayback/SegmentDecryptor.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

// The segment's URL against the playlist's; empty (logged) when it cannot be resolved.
std::string SegmentUrl(const M3u8Segment& segment, const std::string& baseUrl)
{
    std::string url = segment.uri.rfind("http", 0) == 0 ? segment.uri : ResolveHlsUrl(baseUrl, segment.uri);
    if (url.empty())
        MF_LOG() << "segment URI cannot be resolved";
    return url;
}

} // namespace

HlsSegmentResult FetchHlsSegment(M3u8Parser* record, size_t index, const std::string& baseUrl,
                                 const std::atomic<bool>* abort, std::vector<uint8_t>* data,
                                 const HlsSegmentConsumer& consumer)
{
    M3u8Segment& segment = record->segments[index];
    record->DeliverKeyFor(segment.sequence, abort);
    const SegmentKeyChoice key = ChooseSegmentKey(record->keys, segment.sequence);
    if (key.use == SegmentKeyUse::kProtected) {
        MF_LOG() << "segment " << segment.sequence << ": key method \"" << key.key->method
                 << "\" or key not available";
        return HlsSegmentResult::kProtected;
    }
    HttpFetchRequest request;
    request.url = SegmentUrl(segment, baseUrl);
    if (request.url.empty())
        return HlsSegmentResult::kPassOver;
    request.form = HttpRequestForm::kProbe;
    if (segment.byteRangeLength > 0)
        request.range = std::to_string(segment.byteRangeOffset) + "-"
                        + std::to_string(segment.byteRangeOffset + segment.byteRangeLength - 1);
    request.bodyCap = kHlsMaxSegmentBytes;
    request.readTimeoutSeconds = kHlsSegmentSilenceSeconds;
    request.totalSeconds = kSegmentFetchSeconds;
    request.abort = abort;

    SegmentDecryptor decryptor;
    if (key.use == SegmentKeyUse::kAes128 && !decryptor.Begin(*key.key, segment.sequence))
        return HlsSegmentResult::kPassOver;
    // Bytes at the start of the offered run already decrypted (and not yet used).
    size_t clearAhead = 0;
    bool stopped = false;
    request.bodySink = [&](uint8_t* bytes, size_t length) -> long {
        if (key.use == SegmentKeyUse::kAes128) {
            const long n = decryptor.Feed(bytes + clearAhead, length - clearAhead);
            if (n < 0)
                return -1;
            clearAhead += static_cast<size_t>(n);
        } else {
            clearAhead = length;
        }
        if (!consumer) {
            const size_t taken = clearAhead;
            clearAhead = 0;
            return static_cast<long>(taken);
        }
        const long used = consumer(bytes, clearAhead);
        if (used < 0) {
            stopped = true;
            return -1;
        }
        clearAhead -= static_cast<size_t>(used);
        return used;
    };
    HttpFetchResult result = HttpFetch(request);
    if (stopped)
        return HlsSegmentResult::kStopped;
    if (result.error != HttpFetchError::kNone) {
        if (result.error == HttpFetchError::kBodyTooLong)
            MF_LOG() << "segment " << segment.sequence << " longer than " << kHlsMaxSegmentBytes << " bytes; passed over";
        return HlsSegmentResult::kPassOver;
    }
    // Later requests for the segment go where the redirects led.
    if (result.finalUrl != request.url)
        segment.uri = result.finalUrl;
    if (data)
        *data = std::move(result.body);
    return HlsSegmentResult::kOk;
}

HlsSegmentResult FetchHlsResourceFrom(M3u8Parser* record, size_t index, const std::string& baseUrl,
                                      const std::atomic<bool>* abort, uint64_t firstByte, const HlsResourceSink& sink,
                                      uint64_t* received)
{
    M3u8Segment& segment = record->segments[index];
    if (ChooseSegmentKey(record->keys, segment.sequence).use != SegmentKeyUse::kClear) {
        MF_LOG() << "segment " << segment.sequence << ": encrypted fragmented MP4 is not played";
        return HlsSegmentResult::kProtected;
    }
    HttpFetchRequest request;
    request.url = SegmentUrl(segment, baseUrl);
    if (request.url.empty())
        return HlsSegmentResult::kPassOver;
    request.form = HttpRequestForm::kRanged;
    request.range = ByteRange(static_cast<long long>(firstByte), -1);
    request.readTimeoutSeconds = kHlsFragmentSilenceSeconds;
    request.abort = abort;
    bool ended = false;
    request.streamSink = [&](const uint8_t* bytes, size_t length) {
        *received += length;
        ended = !sink(bytes, length);
        return !ended;
    };
    HttpFetchResult result = HttpFetch(request);
    if (result.error == HttpFetchError::kNone || result.status / 100 == 2) {
        if (result.finalUrl != request.url && !result.finalUrl.empty())
            segment.uri = result.finalUrl;
    }
    if (ended)
        return HlsSegmentResult::kStopped;
    return result.error == HttpFetchError::kNone ? HlsSegmentResult::kOk : HlsSegmentResult::kPassOver;
}

} // namespace orvanti::pelorus::sdk

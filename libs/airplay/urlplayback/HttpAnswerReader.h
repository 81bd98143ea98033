// Reads one HTTP/1.1 answer as it arrives: the head (status line and
// headers, bounded), then the body framed by Content-Length, by chunks, or
// (when the caller allows it) by the end of the connection. Bytes are fed in
// pieces of any size; nothing is read past what was fed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvanti::pelorus::sdk {

// Longest head (status line and headers) read.
constexpr size_t kHttpMaxHeadBytes = 16 * 1024;

struct HttpHead {
    int status = 0;
    // -1 when the answer has none.
    long long contentLength = -1;
    bool chunked = false;
    // Content-Encoding names gzip.
    bool gzip = false;
    // The first Location header's value; empty when none.
    std::string location;
    // The complete length after the "/" of Content-Range; -1 when none or "*".
    long long contentRangeTotal = -1;
};

class HttpAnswerReader {
public:
    enum class Framing {
        // Content-Length or chunks; an answer with neither is refused.
        kLengthOrChunks,
        // The body is whatever arrives (up to the cap); no framing is read.
        kRaw,
    };
    enum Result {
        kNeedMore = 0,
        // The head is complete: head() is valid; feed on for the body.
        kHeadDone = 1,
        // The body is complete.
        kComplete = 2,
        kBadHead = -1,
        kHeadTooLong = -2,
        kNoLength = -3,
        kBodyTooLong = -4,
        kBadChunk = -5,
    };

    // `bodyCap`: most body bytes kept; a longer announced or chunked body is
    // refused (kRaw: the body stops growing at the cap and is complete).
    HttpAnswerReader(Framing framing, size_t bodyCap);

    // Feeds the next received bytes; kHeadDone is reported once, by the call
    // that completes the head (any body bytes in it are already taken).
    // After a negative result or kComplete further bytes are ignored.
    [[nodiscard]] Result Feed(const uint8_t* data, size_t length);

    const HttpHead& head() const { return head_; }
    bool headDone() const { return stage_ != Stage::kHead; }
    bool complete() const { return stage_ == Stage::kDone; }
    // Body bytes so far (after framing).
    const std::vector<uint8_t>& body() const { return body_; }
    std::vector<uint8_t>& body() { return body_; }

private:
    enum class Stage { kHead, kBody, kChunkSize, kChunkExtension, kChunkSizeEnd, kChunkData, kChunkDataEnd, kTrailer,
                       kDone, kFailed };

    Result ParseHead();
    Result Fail(Result why);
    Result FeedBody(const uint8_t* data, size_t length);

    Framing framing_;
    size_t bodyCap_;
    Stage stage_ = Stage::kHead;
    std::string headText_;
    HttpHead head_;
    std::vector<uint8_t> body_;
    uint64_t chunkLeft_ = 0;
    int chunkDigits_ = 0;
    size_t trailerLineLength_ = 0;
    size_t trailerBytes_ = 0;
    bool sawCr_ = false;
    Result failure_ = kNeedMore;
};

} // namespace orvanti::pelorus::sdk

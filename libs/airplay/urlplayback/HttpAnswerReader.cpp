/*
 * Parses an HTTP answer as a state machine that can stop and resume at any byte. Feed gathers text
 * up to the blank line, has ParseHead read it in one go and choose the stage that follows, then
 * passes the remaining and later bytes to FeedBody. The stage, the chunk counters and the body
 * carry over between calls, so it does not matter how the answer is cut into pieces. A failure is
 * final and is repeated by later calls.
 */
#include "libs/airplay/urlplayback/HttpAnswerReader.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace orvanti::pelorus::sdk {

namespace {

// Longest chunk extension and trailer section taken.
constexpr size_t kMaxChunkExtension = 1024;
constexpr size_t kMaxTrailerBytes = 16 * 1024;
// 15 hexadecimal digits stay below 2^60, far beyond any cap.
constexpr int kMaxChunkSizeDigits = 15;
// Eighteen digits stay below 10^18, which a long long holds, so ParseLength cannot overflow.
constexpr int kMaxLengthDigits = 18;

// The -1 for other characters is how the chunk parser notices the end of a size.
int HexValue(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Finds the word anywhere in the text, so a list such as "gzip, chunked" matches either name.
bool ContainsNoCase(const std::string& text, const char* word)
{
    const size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.c_str() + i, word, n) == 0)
            return true;
    return false;
}

// A plain decimal of at most kMaxLengthDigits digits; -1 otherwise.
long long ParseLength(const std::string& value)
{
    if (value.empty() || value.size() > kMaxLengthDigits)
        return -1;
    long long n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

HttpAnswerReader::HttpAnswerReader(Framing framing, size_t bodyCap)
    : framing_(framing)
    , bodyCap_(bodyCap)
{
}

// Stores the reason along with the stage, so that Feed can return the same result from then on.
HttpAnswerReader::Result HttpAnswerReader::Fail(Result why)
{
    stage_ = Stage::kFailed;
    failure_ = why;
    return why;
}

HttpAnswerReader::Result HttpAnswerReader::Feed(const uint8_t* data, size_t length)
{
    if (stage_ == Stage::kFailed)
        return failure_;
    if (stage_ == Stage::kDone)
        return kComplete;
    if (stage_ != Stage::kHead)
        return FeedBody(data, length);
    if (length == 0)
        return kNeedMore;
    // Look for the blank line from just before the new bytes.
    const size_t from = headText_.size() < 3 ? 0 : headText_.size() - 3;
    // At this stage the text held is no longer than the limit, so the subtraction cannot wrap. The
    // four spare bytes leave room for the blank line and let an overlong head show itself.
    const size_t take = std::min(length, kHttpMaxHeadBytes + 4 - headText_.size());
    headText_.append(reinterpret_cast<const char*>(data), take);
    const size_t end = headText_.find("\r\n\r\n", from);
    if (end == std::string::npos)
        return headText_.size() > kHttpMaxHeadBytes ? Fail(kHeadTooLong) : kNeedMore;
    if (end + 4 > kHttpMaxHeadBytes)
        return Fail(kHeadTooLong);
    // Bytes behind the head that came in this piece.
    const size_t used = end + 4 - (headText_.size() - take);
    // Keeps one line end behind the last header, so the line search in ParseHead finds an end for
    // the status line even when no header follows.
    headText_.resize(end + 2);
    const Result r = ParseHead();
    if (r < 0)
        return r;
    // The count covers the bytes of this piece that belonged to the head. With 100 held before and
    // the head ending at 124, it is 24, and the body starts there. A failure in these body bytes
    // is not returned here; the next Feed reports it.
    if (stage_ != Stage::kFailed && stage_ != Stage::kDone && used < length)
        (void)FeedBody(data + used, length - used);
    return kHeadDone;
}

HttpAnswerReader::Result HttpAnswerReader::ParseHead()
{
    // Status line: "HTTP/" version, a space, three digits, then a space or its end.
    const size_t lineEnd = headText_.find("\r\n");
    const std::string status = headText_.substr(0, lineEnd);
    if (status.compare(0, 5, "HTTP/") != 0)
        return Fail(kBadHead);
    const size_t space = status.find(' ');
    // Three characters must follow the space before the digits are read.
    if (space == std::string::npos || space + 4 > status.size())
        return Fail(kBadHead);
    int code = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (status[i] < '0' || status[i] > '9')
            return Fail(kBadHead);
        code = code * 10 + (status[i] - '0');
    }
    if (space + 4 < status.size() && status[space + 4] != ' ')
        return Fail(kBadHead);
    head_.status = code;

    bool sawLength = false;
    for (size_t at = lineEnd + 2; at < headText_.size();) {
        size_t next = headText_.find("\r\n", at);
        if (next == std::string::npos)
            next = headText_.size();
        const std::string line = headText_.substr(at, next - at);
        at = next + 2;
        const size_t colon = line.find(':');
        // Lines without a colon or without a name are skipped and do not fail the head.
        if (colon == std::string::npos || colon == 0)
            continue;
        const std::string name = line.substr(0, colon);
        size_t v = colon + 1;
        while (v < line.size() && (line[v] == ' ' || line[v] == '\t'))
            ++v;
        size_t e = line.size();
        while (e > v && (line[e - 1] == ' ' || line[e - 1] == '\t'))
            --e;
        const std::string value = line.substr(v, e - v);
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            const long long n = ParseLength(value);
            // A repeated length is accepted if it agrees with the first. Two different ones would
            // leave the end of the body undecided.
            if (n < 0 || (sawLength && n != head_.contentLength))
                return Fail(kBadHead);
            head_.contentLength = n;
            sawLength = true;
        } else if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
            head_.chunked = head_.chunked || ContainsNoCase(value, "chunked");
        } else if (strcasecmp(name.c_str(), "Content-Encoding") == 0) {
            head_.gzip = head_.gzip || ContainsNoCase(value, "gzip");
        } else if (strcasecmp(name.c_str(), "Location") == 0 && head_.location.empty()) {
            head_.location = value;
        } else if (strcasecmp(name.c_str(), "Content-Range") == 0 && head_.contentRangeTotal < 0) {
            // For "bytes 0-99/1234" the total is 1234. A "*" is not a number, so ParseLength
            // leaves it at -1.
            const size_t slash = value.find('/');
            if (slash != std::string::npos)
                head_.contentRangeTotal = ParseLength(value.substr(slash + 1));
        }
    }
    headText_.clear();
    headText_.shrink_to_fit();

    // Raw framing ignores the length and chunk headers, though the head still reports them to the
    // caller.
    if (framing_ == Framing::kRaw) {
        stage_ = bodyCap_ == 0 ? Stage::kDone : Stage::kBody;
        return kHeadDone;
    }
    // Tested before the length because chunked coding overrides Content-Length in HTTP/1.1.
    if (head_.chunked) {
        stage_ = Stage::kChunkSize;
        return kHeadDone;
    }
    if (head_.contentLength < 0) {
        // Set directly instead of through Fail, since the head itself is good: the caller gets
        // kHeadDone and can use the status or Location. The failure comes out of the next Feed.
        stage_ = Stage::kFailed;
        failure_ = kNoLength;
        return kHeadDone;
    }
    // Has to precede the reserve below, so that a huge announced length is refused before memory
    // is requested for it.
    if (static_cast<unsigned long long>(head_.contentLength) > bodyCap_) {
        stage_ = Stage::kFailed;
        failure_ = kBodyTooLong;
        return kHeadDone;
    }
    body_.reserve(static_cast<size_t>(head_.contentLength));
    stage_ = head_.contentLength == 0 ? Stage::kDone : Stage::kBody;
    return kHeadDone;
}

HttpAnswerReader::Result HttpAnswerReader::FeedBody(const uint8_t* data, size_t length)
{
    size_t i = 0;
    while (stage_ != Stage::kDone && stage_ != Stage::kFailed && i < length) {
        switch (stage_) {
        case Stage::kBody: {
            const size_t limit = framing_ == Framing::kRaw ? bodyCap_ : static_cast<size_t>(head_.contentLength);
            // Progress is measured by the size of the body, so a caller must not resize it through
            // body() before the answer is complete.
            const size_t n = std::min(length - i, limit - body_.size());
            body_.insert(body_.end(), data + i, data + i + n);
            i += n;
            if (body_.size() == limit)
                stage_ = Stage::kDone;
            break;
        }
        case Stage::kChunkSize: {
            const uint8_t c = data[i++];
            const int digit = HexValue(c);
            if (digit >= 0) {
                if (++chunkDigits_ > kMaxChunkSizeDigits)
                    return Fail(kBadChunk);
                // Each digit shifts the value by four bits: "1a" gives 1, then 1 * 16 + 10 = 26.
                chunkLeft_ = chunkLeft_ * 16 + static_cast<uint64_t>(digit);
            } else if (chunkDigits_ == 0) {
                return Fail(kBadChunk);
            } else if (c == ';' || c == ' ' || c == '\t') {
                // The trailer's line counter is borrowed here to bound the extension; it is set to
                // zero again before the trailer starts.
                trailerLineLength_ = 0;
                stage_ = Stage::kChunkExtension;
            } else if (c == '\r') {
                stage_ = Stage::kChunkSizeEnd;
            } else {
                return Fail(kBadChunk);
            }
            break;
        }
        case Stage::kChunkExtension: {
            const uint8_t c = data[i++];
            if (c == '\r')
                stage_ = Stage::kChunkSizeEnd;
            else if (++trailerLineLength_ > kMaxChunkExtension || c == '\n')
                return Fail(kBadChunk);
            break;
        }
        case Stage::kChunkSizeEnd:
            if (data[i++] != '\n')
                return Fail(kBadChunk);
            // Size 0 marks the last chunk. Other sizes are compared with the room left, which
            // avoids an overflowing sum: with a cap of 100 and 90 bytes held, 11 is refused and 10
            // is taken.
            if (chunkLeft_ == 0) {
                trailerLineLength_ = 0;
                stage_ = Stage::kTrailer;
            } else if (chunkLeft_ > bodyCap_ - body_.size()) {
                return Fail(kBodyTooLong);
            } else {
                stage_ = Stage::kChunkData;
            }
            break;
        case Stage::kChunkData: {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(length - i, chunkLeft_));
            body_.insert(body_.end(), data + i, data + i + n);
            i += n;
            chunkLeft_ -= n;
            if (chunkLeft_ == 0) {
                sawCr_ = false;
                stage_ = Stage::kChunkDataEnd;
            }
            break;
        }
        case Stage::kChunkDataEnd: {
            const uint8_t c = data[i++];
            if (!sawCr_ && c == '\r') {
                sawCr_ = true;
            } else if (sawCr_ && c == '\n') {
                // The remaining chunk count has already run down to 0, so the digit count is all
                // that needs a reset before the next size line.
                chunkDigits_ = 0;
                stage_ = Stage::kChunkSize;
            } else {
                return Fail(kBadChunk);
            }
            break;
        }
        case Stage::kTrailer: {
            const uint8_t c = data[i++];
            // Line ends count as well, so a long run of short trailer lines is bounded too.
            if (++trailerBytes_ > kMaxTrailerBytes)
                return Fail(kBadChunk);
            // Trailer fields are read past and dropped. CR is not counted, so a line holding
            // nothing but its line end has length 0 and closes the body.
            if (c == '\n') {
                if (trailerLineLength_ == 0)
                    stage_ = Stage::kDone;
                trailerLineLength_ = 0;
            } else if (c != '\r') {
                ++trailerLineLength_;
            }
            break;
        }
        default:
            return Fail(kBadChunk);
        }
    }
    if (stage_ == Stage::kFailed)
        return failure_;
    // An empty feed skips the loop and simply reports where the body stands.
    return stage_ == Stage::kDone ? kComplete : kNeedMore;
}

} // namespace orvanti::pelorus::sdk

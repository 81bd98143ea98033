/*
 * Cuts one message off the front of a byte buffer and sorts it to a route. TakeRequest looks for
 * the blank line that ends the head, reads the first line and the headers, then takes as many body
 * bytes as Content-Length names. Replies run through the same path: a first line that starts with
 * no known method is treated as a response and keeps a negative method. Nothing is remembered
 * between calls, so a message still waiting for bytes is parsed again from its first byte.
 * RouteRequest works separately, from the method number, the target and a flag its caller
 * supplies.
 */
#include "libs/airplay/PelorusRequest.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace orvanti::pelorus::sdk {

namespace {

// The index of a name is the method number that FindMethod returns and RouteRequest switches on,
// so entries must stay in step with the kMethod constants. Order matters for matching too:
// "get_parameter" has to precede "get", because names are compared as prefixes and the first hit
// wins.
const char* const kMethodNames[kMethodCount] = {
    "setup", "teardown", "redirect", "play", "record", "pause", "describe", "announce", "get_parameter",
    "set_parameter", "options", "get", "head", "post", "put", "delete", "trace", "connect", "flush",
};

// These limits count the characters that are kept. Text beyond them is cut off rather than
// refused, so a long header never fails a request by its length alone.
constexpr size_t kMaxHeaderLine = 8191;
constexpr size_t kMaxMethodToken = 63;
constexpr size_t kMaxWord = 255;
constexpr size_t kMaxClientName = 511;
constexpr size_t kMaxSessionId = 511;
constexpr size_t kMaxAssetValue = 259;
constexpr size_t kMaxAuthorization = 1023;
constexpr size_t kMaxTypeLine = 99;
constexpr size_t kMaxUserAgent = 1023;

bool Contains(const std::string& line, const char* name)
{
    return line.find(name) != std::string::npos;
}

// Words of the first line, each cut to its limit.
std::string NextWord(const std::string& line, size_t* position, size_t limit)
{
    size_t p = *position;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
        ++p;
    const size_t start = p;
    while (p < line.size() && line[p] != ' ' && line[p] != '\t')
        ++p;
    *position = p;
    return line.substr(start, std::min(p - start, limit));
}

// The value behind "<name>: " up to the end of the line (or the first blank
// when `word`), cut to `limit`; false when the line does not start that way.
bool ValueBehind(const std::string& line, const char* prefix, bool word, size_t limit, std::string& value)
{
    const size_t n = std::strlen(prefix);
    if (line.compare(0, n, prefix) != 0)
        return false;
    size_t p = n;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
        ++p;
    size_t end = p;
    // A tab ends the value in both modes, a space only when `word` is set: "X-Apple-Client-Name:
    // My Phone" yields "My Phone", but would yield "My" as a word.
    while (end < line.size() && line[end] != '\t' && !(word && line[end] == ' '))
        ++end;
    // A header without a value counts as no match and leaves `value` untouched, so callers keep
    // what they had.
    if (end == p)
        return false;
    value = line.substr(p, std::min(end - p, limit));
    return true;
}

// "CSeq: %d": the number, 0 when the line does not read so.
int CSeqNumber(const std::string& line)
{
    int n = 0;
    if (std::sscanf(line.c_str(), "CSeq: %d", &n) != 1)
        return 0;
    return n;
}

// A Content-Length value is a plain decimal number within the limit.
bool ContentLengthValue(const std::string& line, int64_t limit, int64_t* value)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos)
        return false;
    size_t p = colon + 1;
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t'))
        ++p;
    if (p == line.size())
        return false;
    int64_t n = 0;
    for (; p < line.size(); ++p) {
        const char c = line[p];
        if (c == ' ' || c == '\t')
            break;
        if (c < '0' || c > '9')
            return false;
        // The limit is tested after every digit, so a long run of digits is refused as soon as it
        // passes the limit instead of growing further. With a limit of 1000, "1000" passes and
        // "1001" fails on its last digit.
        n = n * 10 + (c - '0');
        if (n > limit)
            return false;
    }
    // Only blanks may follow the digits: "12 " reads as 12, while "12 3" is refused.
    for (; p < line.size(); ++p) {
        if (line[p] != ' ' && line[p] != '\t')
            return false;
    }
    *value = n;
    return true;
}

// Reads the header lines of a request (all names) or of a response (only
// Content-Length, Content-Type, the sender version and CSeq).
void ScanHeaders(const char* head, size_t headLength, size_t firstLineEnd, bool response, PelorusRequest& r)
{
    // `firstLineEnd` is the position of the CR, so two more bytes lead to the first header.
    // Without headers this already equals `headLength` (CR at 14, both 16) and the loop does not
    // run.
    size_t p = firstLineEnd + 2;
    while (p < headLength) {
        size_t end = p;
        while (end + 1 < headLength && !(head[end] == '\r' && head[end + 1] == '\n'))
            ++end;
        if (end + 1 >= headLength)
            end = headLength;
        if (end == p)
            break;
        const std::string line(head + p, std::min(end - p, kMaxHeaderLine));
        p = end + 2;

        // Names are matched with their case; requests may also use the lower-case "length" and
        // "type" spellings. When the header is repeated, the last line replaces the earlier ones.
        if (Contains(line, "Content-Length") || (!response && Contains(line, "Content-length"))) {
            r.contentLengthLine = line; // cut by the caller once the value is checked
        } else if (Contains(line, "Content-Type") || (!response && Contains(line, "Content-type"))) {
            r.contentTypeLine = line.substr(0, kMaxTypeLine);
        }
        if (Contains(line, "User-Agent")) {
            if (!response) {
                r.userAgent = line.substr(0, kMaxUserAgent);
                if (Contains(line, "Photos"))
                    r.photos = true;
            }
            if (Contains(line, "AirPlay/")) {
                double v = 0;
                // The format is anchored at the start of the line, so the version is read only
                // when AirPlay is the first product named. Reading stops where the number ends:
                // "AirPlay/220.68.1" gives 220.68.
                if (std::sscanf(line.c_str(), "User-Agent: AirPlay/%lf", &v) == 1) {
                    r.version = v;
                    r.hasVersion = true;
                }
            }
        }
        if (Contains(line, "CSeq"))
            r.cseqEcho = "CSeq: " + std::to_string(CSeqNumber(line)) + "\r\n";
        // The headers below describe the sender of a request, so they are not read from a
        // response.
        if (response)
            continue;
        if (Contains(line, "X-Apple-Client-Name")) {
            std::string name;
            if (ValueBehind(line, "X-Apple-Client-Name:", false, kMaxClientName, name)) {
                r.clientName = name;
                r.hasClientName = true;
            }
        }
        if (Contains(line, "X-Apple-Session-ID")) {
            std::string id;
            if (ValueBehind(line, "X-Apple-Session-ID:", true, kMaxSessionId, id)) {
                r.sessionId = id;
                r.hasSessionId = true;
            }
        }
        if (Contains(line, "X-Apple-AssetAction"))
            (void)ValueBehind(line, "X-Apple-AssetAction:", true, kMaxAssetValue, r.assetAction);
        if (Contains(line, "X-Apple-AssetKey"))
            (void)ValueBehind(line, "X-Apple-AssetKey:", true, kMaxAssetValue, r.assetKey);
        if (Contains(line, "Authorization"))
            r.authorization = line.substr(0, kMaxAuthorization);
    }
}

// Returns the position of the first CR of the blank-line sequence, which is also the end of the
// last header line, or npos when the sequence is not complete yet.
size_t FindHeadEnd(const char* data, size_t length)
{
    for (size_t i = 0; i + 3 < length; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return i;
    }
    return std::string::npos;
}

void ReadRequestLine(const std::string& line, PelorusRequest& r)
{
    size_t p = 0;
    r.methodToken = NextWord(line, &p, kMaxMethodToken);
    r.target = NextWord(line, &p, kMaxWord);
    const std::string protocol = NextWord(line, &p, kMaxWord);
    // A first line with only two words keeps the protocol that a fresh PelorusRequest starts with.
    if (!protocol.empty())
        r.protocol = protocol;
}

} // namespace

// Compares without regard to case and only as a prefix, so the text may run on after the name. The
// length test comes first because the buffer need not be null-terminated. Returns -1 when no name
// fits.
int FindMethod(const char* text, size_t length)
{
    for (int i = 0; i < kMethodCount; ++i) {
        const size_t n = std::strlen(kMethodNames[i]);
        if (length >= n && ::strncasecmp(text, kMethodNames[i], n) == 0)
            return i;
    }
    return -1;
}

// `data` must begin at the start of a message. `consumed` stays 0 for NeedMore, TooLarge and
// BadLength; only Request and Skipped report bytes to drop. `request` is reset on every call, and
// a complete response is also returned as Request, recognisable by its negative method.
// `awaitingBody` may be null; when set to true, the head is complete and only body bytes are
// lacking.
TakeResult TakeRequest(const char* data, size_t length, const PelorusFramingLimits& limits, bool flush,
                       PelorusRequest& request, size_t* consumed, bool* awaitingBody)
{
    *consumed = 0;
    if (awaitingBody)
        *awaitingBody = false;
    request = PelorusRequest();
    // The search stops at `maxHead`, so a head whose blank line ends beyond it is too large even
    // if the buffer already holds it all.
    const size_t headEnd = FindHeadEnd(data, std::min(length, limits.maxHead));
    if (headEnd == std::string::npos) {
        if (length < limits.maxHead)
            return TakeResult::NeedMore;
        const char* eol = static_cast<const char*>(std::memchr(data, '\r', std::min(length, kMaxHeaderLine)));
        // The first line is still read for an oversized head, so the caller can see method token,
        // target and protocol. `request.method` is not set on this path.
        ReadRequestLine(std::string(data, eol ? static_cast<size_t>(eol - data) : std::min(length, kMaxHeaderLine)),
                        request);
        return TakeResult::TooLarge;
    }
    const size_t headLength = headEnd + 2; // through the last header line's CRLF
    // The search cannot come back null, because the byte at `headEnd` is itself a CR and lies
    // within the range.
    const char* firstEol = static_cast<const char*>(std::memchr(data, '\r', headEnd + 1));
    const size_t firstLineEnd = static_cast<size_t>(firstEol - data);
    const std::string firstLine(data, std::min(firstLineEnd, kMaxHeaderLine));

    request.method = FindMethod(data, headEnd);
    const bool response = request.method < 0;
    if (response) {
        size_t p = 0;
        const std::string protocol = NextWord(firstLine, &p, kMaxMethodToken);
        // For a response the second word is the status: "HTTP/1.1 200 OK" gives "200".
        request.status = NextWord(firstLine, &p, kMaxWord);
        // Anything else that is neither a known method nor an HTTP/1.1 reply is dropped up to the
        // end of its head. No headers are read, so no body length is known and the next call
        // starts right behind the blank line.
        if (protocol.compare(0, 8, "HTTP/1.1") != 0) {
            *consumed = headEnd + 4;
            return TakeResult::Skipped;
        }
        request.protocol = protocol;
    } else {
        ReadRequestLine(firstLine, request);
    }
    ScanHeaders(data, headLength, firstLineEnd, response, request);

    request.contentLength = 0;
    if (!request.contentLengthLine.empty()
        && !ContentLengthValue(request.contentLengthLine, limits.maxContentLength, &request.contentLength))
        return TakeResult::BadLength;
    // The line is shortened only after parsing, since cutting it first could lose digits behind
    // long padding.
    if (request.contentLengthLine.size() > kMaxTypeLine)
        request.contentLengthLine.resize(kMaxTypeLine);

    const size_t bodyStart = headEnd + 4;
    // This cannot wrap around: the blank line was found inside the buffer, so `bodyStart` is at
    // most `length`.
    const size_t available = length - bodyStart;
    const auto wanted = static_cast<size_t>(request.contentLength);
    // With `flush` a short body is accepted as it is: if 100 bytes are announced and 10 are there,
    // the body holds 10 while `contentLength` still says 100. An incomplete head is not affected
    // by `flush`.
    if (available < wanted && !flush) {
        if (awaitingBody)
            *awaitingBody = true;
        return TakeResult::NeedMore;
    }
    const size_t taken = std::min(available, wanted);
    request.body.assign(data + bodyStart, taken);
    *consumed = bodyStart + taken;
    return TakeResult::Request;
}

} // namespace orvanti::pelorus::sdk

namespace orvanti::pelorus::sdk {

namespace {

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool StartsWithAny(const std::string& text, std::initializer_list<const char*> prefixes)
{
    for (const char* p : prefixes) {
        if (StartsWith(text, p))
            return true;
    }
    return false;
}

} // namespace

// Tests run from specific to general and the first match wins. The path tests at the top ignore
// the method, the key exchange flag comes next, and only then does the method decide. Methods
// without a case, including -1, end up at Default.
PelorusRoute RouteRequest(int method, const std::string& target, bool keyExchangeTarget)
{
    // Must stay ahead of the plain "/info" test, which would match this target as well.
    if (StartsWith(target, "/info?txtAirPlay&txtRAOP"))
        return PelorusRoute::TxtInfo;
    if (StartsWith(target, "/feedback"))
        return PelorusRoute::Feedback;
    // Compared in full, because as a prefix it would also catch "/pair-setup-pin" and keep that
    // route from being reached.
    if (target == "/pair-setup")
        return PelorusRoute::PairSetup;
    if (StartsWith(target, "/pair-verify"))
        return PelorusRoute::PairVerify;
    if (StartsWith(target, "/pair-pin-start"))
        return PelorusRoute::PairPinStart;
    if (StartsWith(target, "/pair-setup-pin"))
        return PelorusRoute::PairSetupPin;
    if (StartsWith(target, "/info"))
        return PelorusRoute::Info;
    if (keyExchangeTarget)
        return PelorusRoute::KeyExchange;
    switch (method) {
    case kMethodSetup:
        return PelorusRoute::Setup;
    case kMethodGet:
        if (StartsWithAny(target, {"/server-info", "/slideshow-features"}))
            return PelorusRoute::ReceiverInfo;
        if (StartsWith(target, "/slideshows/"))
            return PelorusRoute::Slideshows;
        // "/scrub" depends on the method: GET asks for the playback state here, while POST goes to
        // PlaybackControl.
        if (StartsWithAny(target, {"/scrub", "/playback-info"}))
            return PelorusRoute::PlaybackState;
        return PelorusRoute::Default;
    case kMethodRecord:
        return PelorusRoute::Record;
    case kMethodGetParameter:
        return PelorusRoute::GetParameter;
    case kMethodSetParameter:
        return PelorusRoute::SetParameter;
    case kMethodOptions:
        return PelorusRoute::Options;
    case kMethodTeardown:
        return PelorusRoute::Teardown;
    case kMethodPost:
        // Prefix matching lets targets carry a query, so "/rate?value=1" fits "/rate". It also
        // means that "/play" covers every longer target beginning with it.
        if (StartsWithAny(target, {"/reverse", "/rate", "/play", "/getProperty?", "/action", "/scrub", "/stop"}))
            return PelorusRoute::PlaybackControl;
        return PelorusRoute::Default;
    case kMethodPut:
        if (StartsWith(target, "/setProperty?"))
            return PelorusRoute::SetProperty;
        if (StartsWithAny(target, {"/photo", "/slideshows/"}))
            return PelorusRoute::Photos;
        return PelorusRoute::Default;
    default:
        return PelorusRoute::Default;
    }
}

} // namespace orvanti::pelorus::sdk

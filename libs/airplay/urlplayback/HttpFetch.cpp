/*
 * Fetches a URL over a plain socket or TLS and follows redirects. HttpFetch runs FetchOnce for
 * each hop, with a new connection and new policy checks, but one deadline for them all. FetchOnce
 * checks, resolves, connects, sends the built request and feeds what Link reads to an
 * HttpAnswerReader. The body ends up in the result, is also shown to bodySink as it grows, or goes
 * through StreamBody to streamSink. Failures come back as an error code in the result.
 */
#include "libs/airplay/urlplayback/HttpFetch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/airplay/NetSslTransport.h"
#include "libs/airplay/urlplayback/FetchTargetPolicy.h"
#include "libs/runtime/log.h"
#include "libs/runtime/socket.h"
#include "libs/runtime/url.h"

namespace orvanti::pelorus::sdk {

namespace {

constexpr size_t kReadBlock = 64 * 1024;
// The probe's second look at the body when none came with the head.
constexpr int kProbeExtraBytes = 32;

// A null flag means that the request cannot be aborted.
bool Aborted(const std::atomic<bool>* abort)
{
    return abort && abort->load();
}

// Lets a unique_ptr release the parsed URL on each early return of FetchOnce.
struct UrlInfoFree {
    void operator()(UrlInfo* info) const { UrlInfo::Free(info); }
};
using UrlInfoPtr = std::unique_ptr<UrlInfo, UrlInfoFree>;

// Escapes just the bytes above 0x7F, so 0xC3 becomes %C3. A '%' passes through unchanged, which
// keeps text that is already escaped from being escaped twice.
void AppendEncoded(std::string* out, const char* text)
{
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* p = text; *p; ++p) {
        // Plain char may be signed; without the cast, high bytes would be negative, miss the test
        // and index the table wrongly.
        const auto c = static_cast<unsigned char>(*p);
        if (c > 0x7F) {
            out->push_back('%');
            out->push_back(kHex[c >> 4]);
            out->push_back(kHex[c & 15]);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
}

// One connection: plain socket or TLS over it.
using Deadline = std::chrono::steady_clock::time_point;

// Owns the connection of one request and closes it on destruction, whichever way FetchOnce
// returns. Reads share the fetch's deadline, so a slow server cannot extend the fetch by sending a
// little at a time.
class Link {
public:
    Link(int socket, std::unique_ptr<NetSslTransport> tls, Deadline deadline)
        : socket_(socket)
        , tls_(std::move(tls))
        , deadline_(deadline)
    {
    }
    ~Link()
    {
        // With TLS on top, closing is left to the transport, and the socket is not closed a second
        // time here.
        if (tls_)
            tls_->Close();
        else if (socket_ >= 0)
            ::close(socket_);
    }

    bool Send(const std::string& text, const std::atomic<bool>* abort, const char* serverName)
    {
        if (tls_)
            return tls_->Write(text.data(), static_cast<int>(text.size()), abort, serverName) == 0;
        return SocketSendAll(socket_, text.data(), static_cast<int>(text.size())) == 0;
    }

    // One wait and one read: bytes read, 0 at the peer's close, -1 on an
    // error, a time-out or an abort.
    int ReadSome(uint8_t* buffer, int capacity, int timeoutSeconds, const std::atomic<bool>* abort)
    {
        // The fetch's deadline shortens the wait; past it every read fails.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline_ - std::chrono::steady_clock::now()).count();
        // The time left is rounded up, so 0.4 s still allows a wait of one second, and this branch
        // is taken just when the deadline has been reached.
        if (left <= 0) {
            MF_LOG() << "fetch deadline passed";
            return -1;
        }
        timeoutSeconds = static_cast<int>(std::min<long long>(timeoutSeconds, left));
        if (tls_)
            return tls_->ReadAvailable(buffer, capacity, timeoutSeconds, abort);
        // Waits in slices of one second so that the abort flag is tested between them. An
        // interrupted poll uses up its slice and the wait goes on.
        for (int round = 0; round < timeoutSeconds; ++round) {
            if (Aborted(abort))
                return -1;
            pollfd p{socket_, POLLIN, 0};
            const int ready = ::poll(&p, 1, 1000);
            if (ready < 0 && errno != EINTR)
                return -1;
            if (ready > 0) {
                const ssize_t n = ::recv(socket_, buffer, static_cast<size_t>(capacity), 0);
                return n < 0 ? -1 : static_cast<int>(n);
            }
        }
        return -1;
    }

private:
    int socket_;
    std::unique_ptr<NetSslTransport> tls_;
    const Deadline deadline_;
};

// A malformed chunk falls into the default and is reported like a body that ended early.
HttpFetchError FromReader(HttpAnswerReader::Result r)
{
    switch (r) {
    case HttpAnswerReader::kBadHead:
    case HttpAnswerReader::kHeadTooLong:
        return HttpFetchError::kBadHead;
    case HttpAnswerReader::kNoLength:
        return HttpFetchError::kNoLength;
    case HttpAnswerReader::kBodyTooLong:
        return HttpFetchError::kBodyTooLong;
    default:
        return HttpFetchError::kShortBody;
    }
}

// The rest of a 2xx body into the request's sink, up to its Content-Length.
HttpFetchResult StreamBody(const HttpFetchRequest& request, Link& link, HttpAnswerReader& reader,
                           HttpFetchResult& result)
{
    // The reader runs with raw framing here and does not count towards Content-Length, so this
    // function does. A value of -1 means that the body lasts until the connection closes.
    const long long length = reader.head().contentLength;
    long long taken = 0;
    auto give = [&](const uint8_t* data, size_t n) {
        // Cuts off what lies beyond the announced length: with a length of 100 and 90 taken, a
        // read of 30 passes on 10.
        if (length >= 0)
            n = static_cast<size_t>(std::min<long long>(static_cast<long long>(n), length - taken));
        taken += static_cast<long long>(n);
        return n == 0 || request.streamSink(data, n);
    };
    // The body bytes that arrived together with the head go first, or the sink would miss the
    // start. A sink that returns false ends the transfer without an error being set.
    if (!give(reader.body().data(), reader.body().size()))
        return result;
    std::vector<uint8_t> block(kReadBlock);
    while (length < 0 || taken < length) {
        const int n = link.ReadSome(block.data(), static_cast<int>(block.size()), request.readTimeoutSeconds,
                                    request.abort);
        // A close is the regular end when no length was announced. With a length it means that
        // bytes are missing, which the next test catches.
        if (n == 0 && length < 0)
            return result;
        if (n <= 0) {
            MF_LOG() << "answer body cut short at " << taken << " bytes";
            result.error = HttpFetchError::kShortBody;
            return result;
        }
        if (!give(block.data(), static_cast<size_t>(n)))
            return result;
    }
    return result;
}

// One request to `url`; a 3xx leaves its Location in the result's head.
HttpFetchResult FetchOnce(const HttpFetchRequest& request, const std::string& url, Deadline deadline)
{
    HttpFetchResult result;
    result.finalUrl = url;
    auto fail = [&result](HttpFetchError error) {
        result.error = error;
        return result;
    };
    // Comes before parsing, which also resolves the host, so a refused URL causes no lookup.
    if (const char* why = FetchTargetPolicy::RefuseUrl(url.c_str())) {
        MF_LOG() << "URL refused: " << why;
        return fail(HttpFetchError::kBadUrl);
    }
    UrlInfoPtr info(UrlInfo::Parse(url.c_str()));
    if (!info || !info->address) {
        MF_LOG() << "URL not parsed or not resolved";
        return fail(HttpFetchError::kBadUrl);
    }
    // Judges the resolved address, and the connection below uses that same address, not the name.
    // Connecting by name would allow a second lookup with another result that nobody checked.
    if (const char* why = FetchTargetPolicy::RefuseAddress(info->address)) {
        MF_LOG() << "address " << info->address << " refused: " << why;
        return fail(HttpFetchError::kRefusedAddress);
    }
    const int port = FetchTargetPolicy::PortFor(url.c_str());
    const int socket = SocketConnect(info->address, static_cast<uint16_t>(port), request.abort);
    if (socket < 0)
        return fail(HttpFetchError::kConnect);
    std::unique_ptr<NetSslTransport> tls;
    if (FetchTargetPolicy::IsHttps(url.c_str())) {
        tls = NetSslTransport::Create(socket, info->address, port);
        // The handshake gets the host name, since the socket was connected by address alone.
        if (!tls || tls->DoHandshake(info->host) != 0)
            return fail(HttpFetchError::kSend);
    }
    Link link(socket, std::move(tls), deadline);
    const std::string text = BuildHttpRequest(request.form, info->host, info->path, info->query,
                                              request.range.empty() ? nullptr : request.range.c_str());
    if (!link.Send(text, request.abort, info->host))
        return fail(HttpFetchError::kSend);

    // A streamed body only needs the head read here: what came with it is
    // handed on, the rest goes straight to the sink.
    const bool streamed = static_cast<bool>(request.streamSink);
    // A single read brings at most kReadBlock bytes, so a raw cap of that size holds whatever came
    // behind the head without losing any of it.
    HttpAnswerReader reader(streamed ? HttpAnswerReader::Framing::kRaw : request.framing,
                            streamed ? kReadBlock : request.bodyCap);
    std::vector<uint8_t> block(kReadBlock);
    HttpAnswerReader::Result state = HttpAnswerReader::kNeedMore;
    bool headDone = false;
    size_t sunk = 0;
    bool refused = false;
    // Offers bodySink the part of a 2xx body that it has not taken yet. Its return value moves the
    // mark: if it takes 60 of 100 bytes, the next call starts at byte 60. A negative value stops
    // the fetch.
    auto sink = [&]() {
        if (!request.bodySink || !headDone || reader.head().status < 200 || reader.head().status > 299)
            return true;
        std::vector<uint8_t>& body = reader.body();
        if (body.size() <= sunk)
            return true;
        const long taken = request.bodySink(body.data() + sunk, body.size() - sunk);
        if (taken < 0)
            return false;
        sunk += static_cast<size_t>(taken);
        return true;
    };
    for (;;) {
        int want = static_cast<int>(block.size());
        // Asks for no more than the body still lacks: with 1000 announced and 900 held, 100. This
        // keeps the read from going past the end of the answer.
        if (headDone && reader.head().contentLength >= 0 && !reader.head().chunked
            && request.framing == HttpAnswerReader::Framing::kLengthOrChunks) {
            const long long left = reader.head().contentLength - static_cast<long long>(reader.body().size());
            want = static_cast<int>(std::min<long long>(left, want));
        }
        // One wait and one receive at a time, so the abort flag is seen every second.
        const int n = link.ReadSome(block.data(), want, request.readTimeoutSeconds, request.abort);
        // A close, an error, a time-out and an abort all end the loop here. The code after it
        // decides whether what has arrived is enough.
        if (n <= 0)
            break;
        state = reader.Feed(block.data(), static_cast<size_t>(n));
        if (state < 0)
            break;
        if (state == HttpAnswerReader::kHeadDone) {
            headDone = true;
            if (streamed)
                break;
            // The bodies of other answers are not used. Leaving before the next feed also lets a
            // redirect without a length through, as its framing failure is never asked for.
            if (reader.head().status < 200 || reader.head().status > 299)
                break;
            // kHeadDone says nothing about body bytes in the same piece. Feeding nothing brings
            // out their state: complete, failed or more needed. Without it, an answer that arrived
            // whole would lead to another read.
            state = reader.Feed(nullptr, 0);
            if (state < 0)
                break;
        }
        if (!sink()) {
            refused = true;
            break;
        }
        if (state == HttpAnswerReader::kComplete || (request.firstBytesOnly && headDone && !reader.body().empty()))
            break;
    }
    if (!headDone) {
        // A negative state means that the head was malformed or too long; otherwise the connection
        // gave out before the head was complete.
        if (state < 0)
            return fail(FromReader(state));
        return fail(HttpFetchError::kReceive);
    }
    result.status = reader.head().status;
    result.head = reader.head();
    // The status and head are already in the result, so the caller can still see them after its
    // sink has refused the data.
    if (refused)
        return fail(HttpFetchError::kAborted);
    // Not an error at this level: HttpFetch reads the Location and decides whether to follow it.
    if (result.status >= 300 && result.status <= 399)
        return result;
    if (result.status < 200 || result.status > 399) {
        MF_LOG() << "answer status " << result.status;
        return fail(HttpFetchError::kStatus);
    }
    if (streamed)
        return StreamBody(request, link, reader, result);
    if (request.firstBytesOnly && reader.body().empty()) {
        uint8_t extra[kProbeExtraBytes];
        const int n = link.ReadSome(extra, kProbeExtraBytes, request.readTimeoutSeconds, request.abort);
        if (n > 0)
            (void)reader.Feed(extra, static_cast<size_t>(n));
    }
    if (state < 0)
        return fail(FromReader(state));
    // Raw framing has no end to check, so there a close counts as complete. With length or chunk
    // framing, firstBytesOnly succeeds just when the whole body has come.
    if (request.framing == HttpAnswerReader::Framing::kLengthOrChunks && !reader.complete()) {
        MF_LOG() << "answer body cut short";
        return fail(HttpFetchError::kShortBody);
    }
    // The result holds the full body even if bodySink has already seen it.
    result.body = std::move(reader.body());
    return result;
}

} // namespace

std::string BuildHttpRequest(HttpRequestForm form, const char* host, const char* path, const char* query,
                             const char* range)
{
    // The slash is written here, so the path is expected without its leading one. Path, query and
    // host may be null.
    std::string text = "GET /";
    if (path)
        AppendEncoded(&text, path);
    if (query) {
        text += "?";
        AppendEncoded(&text, query);
    }
    text += " HTTP/1.1\r\n";
    const std::string hostLine = std::string("Host:") + (host ? host : "") + "\r\n";
    switch (form) {
    case HttpRequestForm::kPlain:
        text += hostLine + "Connection:close\r\n";
        break;
    case HttpRequestForm::kBrowserLike:
        // Offers gzip and keeps the connection open, so the body may arrive compressed, and its
        // end has to come from a length or chunks, not from a close.
        text += hostLine
                + "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                  "Chrome/61.0.3163.100 Safari/537.36\r\n"
                  "Upgrade-Insecure-Requests: 1\r\n"
                  "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,image/apng,*/*;q=0.8\r\n"
                  "Accept-Language: en-US,en;q=0.8\r\n"
                  "Accept-Encoding:gzip, deflate\r\n"
                  "Connection:keep-alive\r\n";
        break;
    case HttpRequestForm::kProbe:
    case HttpRequestForm::kRanged:
        // These forms send a Range header even without a given range; "0-" then asks for
        // everything from the first byte. The other forms ignore the range.
        text += "User-Agent:orvanti\r\nAccept:*/*\r\nIcy-MetaData:1\r\n" + hostLine
                + "Range: bytes=" + (range ? range : "0-") + "\r\nConnection:close\r\n";
        break;
    }
    text += "\r\n";
    return text;
}

// Both ends are inclusive: 0 and 499 give "0-499", the first 500 bytes. A negative last leaves the
// end open, so 500 and -1 give "500-".
std::string ByteRange(long long first, long long last)
{
    return std::to_string(first) + "-" + (last >= 0 ? std::to_string(last) : std::string());
}

HttpFetchResult HttpFetch(const HttpFetchRequest& request)
{
    std::string url = request.url;
    // Fixed once, before the first hop, so that redirects share the time instead of starting it
    // anew. Zero or less means no limit.
    const Deadline deadline = request.totalSeconds > 0
                                  ? std::chrono::steady_clock::now() + std::chrono::seconds(request.totalSeconds)
                                  : Deadline::max();
    for (int redirects = 0;; ++redirects) {
        HttpFetchResult result = FetchOnce(request, url, deadline);
        if (result.error != HttpFetchError::kNone || result.status < 300 || result.status > 399)
            return result;
        if (result.head.location.empty()) {
            MF_LOG() << "redirect without Location";
            result.error = HttpFetchError::kStatus;
            return result;
        }
        // Tested before following, so kMaxRedirects hops are followed and the next one fails.
        if (redirects == HttpFetchRequest::kMaxRedirects) {
            MF_LOG() << "more than " << HttpFetchRequest::kMaxRedirects << " redirects";
            result.error = HttpFetchError::kTooManyRedirects;
            return result;
        }
        // Compares with the current URL, not the first, so a chain that moves from http to https
        // cannot fall back later.
        if (request.refuseDowngrade && FetchTargetPolicy::IsHttps(url.c_str())
            && !FetchTargetPolicy::IsHttps(result.head.location.c_str())) {
            MF_LOG() << "redirect from https to http refused";
            result.error = HttpFetchError::kDowngrade;
            return result;
        }
        // The next round runs the URL and address checks again on the new target.
        url = result.head.location;
    }
}

} // namespace orvanti::pelorus::sdk

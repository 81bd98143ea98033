/*
 * Cuts RTSP messages out of a growing receive buffer and looks up values in their parameter
 * bodies. The caller appends received bytes and calls TolvaneReadRtspMessage until it no longer
 * returns kMessage; only that result removes bytes from the buffer. No state is kept between
 * calls, so a head whose body is still on its way is parsed afresh each time.
 */
#include "libs/miracast/TolvaneRtspMessage.h"

#include <cstdlib>
#include <sstream>
#include <strings.h>

namespace orvanti::tolvane::sdk {

namespace {

// The position is the method number, so the order must match TolvaneRtspMethod. Matching is by
// prefix and the first hit wins, so "get_parameter" has to stand before "get".
constexpr const char* kMethods[] = {"setup",    "teardown",      "redirect",      "play",    "record",
                                    "pause",    "describe",      "announce",      "get_parameter",
                                    "set_parameter", "options", "get",           "head",    "post",
                                    "put",      "delete",        "trace",         "connect", "flush"};

// Strips spaces and tabs only; a carriage return stays, which TolvaneParameterValue has to allow
// for.
std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    const size_t end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

bool NameIs(const std::string& line, size_t colon, const char* name)
{
    return ::strcasecmp(Trim(line.substr(0, colon)).c_str(), name) == 0;
}

} // namespace

int TolvaneRtspMethodOf(const std::string& text)
{
    for (int i = 0; i < static_cast<int>(sizeof kMethods / sizeof kMethods[0]); ++i) {
        const size_t length = std::char_traits<char>::length(kMethods[i]);
        if (text.size() >= length && ::strncasecmp(text.c_str(), kMethods[i], length) == 0)
            return i;
    }
    return kRtspResponse;
}

TolvaneRtspRead TolvaneReadRtspMessage(std::string& buffer, TolvaneRtspMessage* message)
{
    const size_t headEnd = buffer.find("\r\n\r\n");
    // Bounds the buffer even when the blank line that ends a head never comes.
    if (headEnd == std::string::npos)
        return buffer.size() > kRtspMaxHead ? TolvaneRtspRead::kTooLarge : TolvaneRtspRead::kIncomplete;
    if (headEnd + 4 > kRtspMaxHead)
        return TolvaneRtspRead::kTooLarge;
    *message = TolvaneRtspMessage{};
    // Keeps the line end of the last header, so the search for a line end in the loop below
    // succeeds for every line.
    const std::string head = buffer.substr(0, headEnd + 2);
    message->method = TolvaneRtspMethodOf(head);
    size_t lineEnd = head.find("\r\n");
    // A status line such as "RTSP/1.0 200 OK" fills all three; words that are absent leave their
    // strings empty.
    std::istringstream(head.substr(0, lineEnd)) >> message->first >> message->second >> message->third;
    long length = 0;
    for (size_t at = lineEnd + 2; at < head.size(); at = lineEnd + 2) {
        lineEnd = head.find("\r\n", at);
        const std::string line = head.substr(at, lineEnd - at);
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string value = Trim(line.substr(colon + 1));
        if (NameIs(line, colon, "Content-Length")) {
            char* end = nullptr;
            const long long parsed = std::strtoll(value.c_str(), &end, 10);
            // An empty, negative or partly numeric value such as "12abc" counts as no body. A
            // number too big for strtoll comes back as its maximum and so ends as kTooLarge.
            if (end == value.c_str() || *end != '\0' || parsed < 0)
                length = 0;
            else if (parsed > static_cast<long long>(kRtspMaxBody))
                return TolvaneRtspRead::kTooLarge;
            else
                length = static_cast<long>(parsed);
        } else if (NameIs(line, colon, "CSeq")) {
            message->hasCSeq = true;
            message->cseq = std::atoi(value.c_str());
        } else if (NameIs(line, colon, "Require")) {
            message->requireLine = line;
            message->requireValue = value;
        } else if (NameIs(line, colon, "Session")) {
            message->sessionLine = line + "\r\n";
            message->sessionValue = value;
        } else if (NameIs(line, colon, "Transport")) {
            message->transportValue = value;
        }
    }
    // With the blank line found at 100 and a body of 20 bytes, the message takes 124 bytes; what
    // follows stays in the buffer as the start of the next one.
    const size_t total = headEnd + 4 + static_cast<size_t>(length);
    if (buffer.size() < total)
        return TolvaneRtspRead::kIncomplete;
    message->contentLength = length;
    message->body = buffer.substr(headEnd + 4, static_cast<size_t>(length));
    buffer.erase(0, total);
    return TolvaneRtspRead::kMessage;
}

std::string TolvaneParameterValue(const std::string& body, const std::string& name)
{
    // The colon is part of the key, so a name that merely begins another one does not match. The
    // comparison respects case and the first matching line wins.
    const std::string key = name + ":";
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos)
            end = body.size();
        const std::string line = body.substr(at, end - at);
        if (line.compare(0, key.size(), key) == 0) {
            std::string value = Trim(line.substr(key.size()));
            // The carriage return shielded any blanks before it from the first Trim, hence the
            // second: "abc \r" becomes "abc " and then "abc".
            if (!value.empty() && value.back() == '\r')
                value.pop_back();
            return Trim(value);
        }
        at = end + 1;
    }
    return {};
}

} // namespace orvanti::tolvane::sdk

// Reading the RTSP messages of a Wi-Fi Display source out of the bytes
// received so far.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvanti::tolvane::sdk {

// Largest head (request or status line and headers) and body accepted.
constexpr size_t kRtspMaxHead = 8192;
constexpr size_t kRtspMaxBody = 65536;

enum TolvaneRtspMethod {
    kRtspSetup = 0,
    kRtspTeardown = 1,
    kRtspPlay = 3,
    kRtspGetParameter = 8,
    kRtspSetParameter = 9,
    kRtspOptions = 10,
    kRtspResponse = -1, // no method matched
};

// The method index of a message: the first entry of the method table that
// starts the text, compared without case; kRtspResponse when none does.
int TolvaneRtspMethodOf(const std::string& text);

struct TolvaneRtspMessage {
    int method = kRtspResponse;
    // Requests: method, URL and version; responses: version and status in
    // the first two.
    std::string first, second, third;
    bool hasCSeq = false;
    int cseq = 0;
    std::string requireLine;  // the whole header line, without its line end
    std::string requireValue; // its value
    std::string sessionLine;  // the whole header line with its line end
    std::string sessionValue;
    std::string transportValue;
    long contentLength = 0;
    std::string body;
};

enum class TolvaneRtspRead {
    kIncomplete, // wait for more bytes
    kMessage,
    kTooLarge, // head or body beyond its bound: end the session
};

// Takes the first whole message off the front of `buffer`.
TolvaneRtspRead TolvaneReadRtspMessage(std::string& buffer, TolvaneRtspMessage* message);

// The value of a "name: value" line of a parameter body, up to its line end;
// empty when the name is absent.
std::string TolvaneParameterValue(const std::string& body, const std::string& name);

} // namespace orvanti::tolvane::sdk

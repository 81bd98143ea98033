// Framing of the control connection's requests (RTSP/1.0 and HTTP/1.1 share the
// port): a request is taken from the socket's receive buffer only once its head
// and its declared body are complete, however TCP cut or joined the segments;
// what follows it stays in the buffer for the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvanti::pelorus::sdk {

// Method table; names match case-insensitively as a prefix of the request, in
// this order, so "GET_PARAMETER" is found before "GET".
enum PelorusMethod : int {
    kMethodSetup = 0,
    kMethodTeardown = 1,
    kMethodRedirect = 2,
    kMethodPlay = 3,
    kMethodRecord = 4,
    kMethodPause = 5,
    kMethodDescribe = 6,
    kMethodAnnounce = 7,
    kMethodGetParameter = 8,
    kMethodSetParameter = 9,
    kMethodOptions = 10,
    kMethodGet = 11,
    kMethodHead = 12,
    kMethodPost = 13,
    kMethodPut = 14,
    kMethodDelete = 15,
    kMethodTrace = 16,
    kMethodConnect = 17,
    kMethodFlush = 18,
    kMethodCount = 19,
};

// Index of the first table name that `text` begins with, -1 when none.
int FindMethod(const char* text, size_t length);

struct PelorusFramingLimits {
    size_t maxHead = 64 * 1024;
    int64_t maxContentLength = 16 * 1024 * 1024;
};

// One request (or one response on a reverse channel), as the head scan found it.
struct PelorusRequest {
    int method = -1; // a PelorusMethod; -1 for a response
    std::string methodToken;
    std::string target;
    std::string protocol = "RTSP/1.0"; // when the request line has no third word
    std::string status;                // responses: the status word
    std::string cseqEcho;              // "CSeq: %d\r\n", empty without a CSeq header
    std::string contentLengthLine;
    std::string contentTypeLine;
    std::string authorization; // the whole Authorization line
    std::string assetAction;
    std::string assetKey;
    std::string userAgent; // the whole User-Agent line, empty when none
    bool photos = false;
    bool hasVersion = false;
    double version = 0.0; // from "User-Agent: AirPlay/%lf"
    bool hasClientName = false;
    std::string clientName; // UTF-8 as sent
    bool hasSessionId = false;
    std::string sessionId;
    int64_t contentLength = 0;
    std::string body;       // never longer than contentLength
    bool encrypted = false; // arrived as a control-channel frame; answers go out as frames too
};

enum class TakeResult {
    NeedMore, // nothing consumed
    Request,  // `request` holds a request (method >= 0) or a response to handle
    Skipped,  // bytes consumed that need no handling (a response of another protocol)
    BadLength, // Content-Length outside 0..limit: answer 400 and close
    TooLarge,  // no end of the head within the limit: answer 400 and close
};

// Takes the first request of data[0, length). With `flush` (the sender closed or
// the body wait is over) a request whose body is still short is taken with the
// bytes that arrived. *consumed is set for Request and Skipped; *awaitingBody
// (when given) tells on NeedMore whether the head is complete and only body
// bytes are missing, a wait the caller bounds. For BadLength and TooLarge the
// request carries what is needed to answer (protocol, CSeq echo).
[[nodiscard]] TakeResult TakeRequest(const char* data, size_t length, const PelorusFramingLimits& limits, bool flush,
                                     PelorusRequest& request, size_t* consumed, bool* awaitingBody = nullptr);

} // namespace orvanti::pelorus::sdk

namespace orvanti::pelorus::sdk {

// Where a request goes: by target first, then by method.
enum class PelorusRoute {
    TxtInfo,         // "/info?txtAirPlay&txtRAOP", any method
    Feedback,        // "/feedback", any method
    PairSetup,       // exactly "/pair-setup"
    PairVerify,      // "/pair-verify"
    PairPinStart,    // "/pair-pin-start"
    PairSetupPin,    // "/pair-setup-pin"
    Info,            // "/info", any method
    KeyExchange,     // a target of the key-exchange component
    Setup,           // SETUP
    ReceiverInfo,    // GET "/server-info", "/slideshow-features"
    Slideshows,      // GET "/slideshows/"
    PlaybackState,   // GET "/scrub", "/playback-info"
    Record,          // RECORD
    GetParameter,    // GET_PARAMETER
    SetParameter,    // SET_PARAMETER
    Options,         // OPTIONS
    Teardown,        // TEARDOWN
    PlaybackControl, // POST "/reverse", "/rate", "/play", "/getProperty?", "/action", "/scrub", "/stop"
    SetProperty,     // PUT "/setProperty?"
    Photos,          // PUT "/photo", "/slideshows/"
    Default,         // everything else, FLUSH included: the plain 200 answer
};

PelorusRoute RouteRequest(int method, const std::string& target, bool keyExchangeTarget);

} // namespace orvanti::pelorus::sdk

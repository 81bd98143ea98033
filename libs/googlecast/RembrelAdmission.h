// Who the server lets in: a bounded number of senders, of TCP connections per
// sender and of web requests at once; the excess is closed at once.
#pragma once

#include <cstddef>

namespace orvanti::rembrel::sdk {

class RembrelAdmission {
public:
    static constexpr size_t kMaxSenders = 8;
    static constexpr size_t kMaxSubConnectionsPerSender = 16;
    static constexpr size_t kMaxWebRequests = 8;

    enum class Decision { kAdmit, kTooManySenders, kTooManySubConnections, kTooManyWebRequests };

    // A Cast connection from a sender that is known (with `subConnections`
    // open) or new (one of `senders`).
    static Decision AdmitChannel(bool knownSender, size_t senders, size_t subConnections);
    static Decision AdmitWebRequest(size_t activeRequests);
};

} // namespace orvanti::rembrel::sdk

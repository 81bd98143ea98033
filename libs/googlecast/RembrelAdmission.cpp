/*
 * Checks counts supplied by the caller against fixed limits and keeps no state itself.
 */
#include "libs/googlecast/RembrelAdmission.h"

namespace orvanti::rembrel::sdk {

RembrelAdmission::Decision RembrelAdmission::AdmitChannel(bool knownSender, size_t senders, size_t subConnections)
{
    if (knownSender)
        return subConnections < kMaxSubConnectionsPerSender ? Decision::kAdmit : Decision::kTooManySubConnections;
    // The count excludes the newcomer: with 7 senders present an eighth is admitted, with 8 a
    // ninth is refused.
    return senders < kMaxSenders ? Decision::kAdmit : Decision::kTooManySenders;
}

RembrelAdmission::Decision RembrelAdmission::AdmitWebRequest(size_t activeRequests)
{
    return activeRequests < kMaxWebRequests ? Decision::kAdmit : Decision::kTooManyWebRequests;
}

} // namespace orvanti::rembrel::sdk

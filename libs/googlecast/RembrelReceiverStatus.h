// The receiver namespace's replies: the idle and the mirroring status, the
// availability of applications, the launched status and the launch error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/googlecast/RembrelJsonWriter.h"

namespace orvanti::rembrel::sdk {

constexpr const char* kIdleAppId = "E8C28D3C";
constexpr const char* kMirroringAppId = "0F5096E8";

// A request's "requestId" (number or text) and its "appId" strings.
struct ReceiverRequest {
    static constexpr size_t kRequestIdTextBytes = 64;
    // An availability request is answered for its first ids only: the reply
    // stays small and reading the request stays linear.
    static constexpr size_t kMaxAppIds = 64;

    Json requestId = ""; // a number, or text cut to 63 bytes
    std::vector<std::string> appIds;
};

ReceiverRequest ReadReceiverRequest(const Json& payload);
bool IsLaunchableApp(const std::string& appId);

std::string MirroringStatusText(const Json& requestId, const std::string& sessionId);
std::string IdleStatusText(const Json& requestId, const std::string& sessionId);
std::string AvailabilityText(const ReceiverRequest& request);
std::string LaunchedStatusText(const Json& requestId, const std::string& appId, const std::string& sessionId);
std::string LaunchErrorText(const Json& requestId);

} // namespace orvanti::rembrel::sdk

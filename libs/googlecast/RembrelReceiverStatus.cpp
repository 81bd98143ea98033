/*
 * Reads requests on the receiver channel and builds the JSON replies as compact text.
 * ReadReceiverRequest extracts the request id and application ids, and each reply function echoes
 * that id so the sender can match answer to question. The functions keep no state: session and
 * application ids come from the caller on each call.
 */
#include "libs/googlecast/RembrelReceiverStatus.h"

namespace orvanti::rembrel::sdk {

namespace {

// Compared exactly, including letter case. kMirroringAppId is in the list, kIdleAppId is not.
const char* const kLaunchable[] = {"674A0243", "0F5096E8", "96084372", "DC4AF9FD", "85CDB22F"};

Json Names(std::initializer_list<const char*> names)
{
    // Each name becomes an object of its own, so two names give [{"name":"a"},{"name":"b"}].
    Json list = Json::array();
    for (const char* name : names)
        list.push_back(Json{{"name", name}});
    return list;
}

Json Volume(double stepInterval)
{
    Json volume;
    volume["controlType"] = "attenuation";
    // Level and mute are fixed values, not read from a device; callers choose just the step.
    volume["level"] = 1;
    volume["stepInterval"] = stepInterval;
    volume["muted"] = false;
    return volume;
}

// The idle screen reports its step in single precision.
Json IdleVolume()
{
    return Volume(static_cast<double>(0.05f));
}

} // namespace

ReceiverRequest ReadReceiverRequest(const Json& payload)
{
    ReceiverRequest request;
    // Members of an unexpected type are passed over, so a request without a usable id keeps the
    // empty text it starts with. A numeric id stays a number and a text id stays text, which lets
    // the replies echo it in the same form.
    for (const auto& [name, value] : payload.items()) {
        if (name == "requestId") {
            if (value.is_string())
                request.requestId = value.get<std::string>().substr(0, ReceiverRequest::kRequestIdTextBytes - 1);
            else if (value.is_number())
                request.requestId = IntegerMember(payload, "requestId");
        } else if (name == "appId" && value.is_array()) {
            for (const Json& id : value) {
                // The cap counts accepted ids; entries that are not strings are skipped without
                // using up a place.
                if (request.appIds.size() == ReceiverRequest::kMaxAppIds)
                    break;
                if (id.is_string())
                    request.appIds.push_back(id.get<std::string>());
            }
        }
    }
    return request;
}

bool IsLaunchableApp(const std::string& appId)
{
    for (const char* id : kLaunchable)
        if (appId == id)
            return true;
    return false;
}

std::string MirroringStatusText(const Json& requestId, const std::string& sessionId)
{
    Json app;
    app["appId"] = kMirroringAppId;
    app["displayName"] = "Chrome Mirroring";
    app["isIdleScreen"] = false;
    app["namespaces"] = Names({"urn:x-cast:com.google.cast.webrtc", "urn:x-cast:com.google.cast.media"});
    app["sessionId"] = sessionId;
    app["statusText"] = "Casting";
    // The session id doubles as the transport id, here and in the other status replies.
    app["transportId"] = sessionId;
    Json status;
    // The application list is an array even though it holds a single entry.
    status["applications"] = Json::array({app});
    status["isActiveInput"] = true;
    status["volume"] = Volume(0.05);
    Json reply;
    reply["status"] = status;
    reply["requestId"] = requestId;
    reply["type"] = "RECEIVER_STATUS";
    return WriteCompactJson(reply);
}

std::string IdleStatusText(const Json& requestId, const std::string& sessionId)
{
    Json app;
    // Unlike the mirroring status, this one leaves out "isIdleScreen" and "isActiveInput".
    app["appId"] = kIdleAppId;
    app["displayName"] = "Backdrop";
    app["namespaces"] = Names({"urn:x-cast:com.google.cast.receiver", "urn:x-cast:com.google.cast.debug",
                               "urn:x-cast:com.google.cast.remoting"});
    app["sessionId"] = sessionId;
    app["statusText"] = "";
    app["transportId"] = sessionId;
    Json status;
    status["applications"] = Json::array({app});
    status["volume"] = IdleVolume();
    Json reply;
    reply["status"] = status;
    reply["requestId"] = requestId;
    reply["type"] = "RECEIVER_STATUS";
    return WriteCompactJson(reply);
}

std::string AvailabilityText(const ReceiverRequest& request)
{
    // Starts as an explicit object so that a request without ids is answered with {} and not null.
    Json availability = Json::object();
    for (const std::string& id : request.appIds)
        if (availability.find(id) == availability.end())
            availability[id] = IsLaunchableApp(id) ? "APP_AVAILABLE" : "APP_UNAVAILABLE";
    Json reply;
    reply["requestId"] = request.requestId;
    reply["responseType"] = "GET_APP_AVAILABILITY";
    reply["availability"] = std::move(availability);
    return WriteCompactJson(reply);
}

std::string LaunchedStatusText(const Json& requestId, const std::string& appId, const std::string& sessionId)
{
    Json app;
    // The id is echoed without a check, so the caller decides first, with IsLaunchableApp, whether
    // to send this or LaunchErrorText. The display name stays the same for whatever id is passed.
    app["appId"] = appId;
    app["appType"] = "WEB";
    app["displayName"] = "Chrome Mirroring";
    app["isIdleScreen"] = false;
    app["launchedFromCloud"] = false;
    app["sessionId"] = sessionId;
    app["statusText"] = "Chrome Mirroring";
    app["universalAppId"] = appId;
    app["transportId"] = sessionId;
    app["namespaces"] = Names({"urn:x-cast:com.google.cast.webrtc", "urn:x-cast:com.google.cast.media",
                               "urn:x-cast:com.google.cast.debug", "urn:x-cast:com.google.cast.remoting"});
    Json status;
    status["applications"] = Json::array({app});
    status["volume"] = IdleVolume();
    Json reply;
    reply["requestId"] = requestId;
    reply["type"] = "RECEIVER_STATUS";
    reply["status"] = status;
    return WriteCompactJson(reply);
}

std::string LaunchErrorText(const Json& requestId)
{
    // Carries the request id and a fixed reason, with no status object.
    Json reply;
    reply["requestId"] = requestId;
    reply["type"] = "LAUNCH_ERROR";
    reply["reason"] = "NOT_FOUND";
    return WriteCompactJson(reply);
}

} // namespace orvanti::rembrel::sdk

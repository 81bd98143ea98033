/*
 * Handles the Cast messages of one sender connection. HandleFrame parses a frame, picks a handler
 * by namespace, and the handler appends its answers to the caller's reply list in sending order.
 * What a session needs for itself is in connected_, ended_ and applicationId_, while shared_ holds
 * what other threads also use, such as the time of the last frame, the display name and the closed
 * flag. Mirroring is started and stopped through control_, and flush_ lets a handler send replies
 * before it has finished.
 */
#include "libs/googlecast/RembrelChannelSession.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "libs/googlecast/RembrelCastFrame.h"
#include "libs/googlecast/RembrelJsonWriter.h"
#include "libs/googlecast/RembrelReceiverStatus.h"
#include "libs/runtime/clock.h"
#include "libs/runtime/log.h"

namespace orvanti::rembrel::sdk {

namespace {

constexpr const char* kConnectionNamespace = "urn:x-cast:com.google.cast.tp.connection";
constexpr const char* kReceiverNamespace = "urn:x-cast:com.google.cast.receiver";
constexpr const char* kHeartbeatNamespace = "urn:x-cast:com.google.cast.tp.heartbeat";
constexpr const char* kSetupNamespace = "urn:x-cast:com.google.cast.setup";
constexpr const char* kMediaNamespace = "urn:x-cast:com.google.cast.media";
constexpr const char* kMirroringNamespace = "urn:x-cast:com.google.cast.webrtc";
constexpr const char* kReceiverId = "receiver-0";
constexpr const char* kSenderId = "sender-0";
constexpr const char* kDefaultUdn = "06F6D846F19A44CE8B3B0611F6AE7509";
// One more than the 511 in the sscanf widths below, which leaves room for the terminator; change
// them together.
constexpr size_t kUserAgentTokenBytes = 512;

// Builds the value as the library's own parser does, but refuses nesting
// deeper than kMaxJsonDepth and objects of more than kMaxJsonMembers (each
// member is looked up among the earlier ones): the parse ends there, before
// anything deep or wide exists.
class BoundedSax {
public:
    // The false turns exceptions off in the DOM builder, so malformed text ends as a failed parse
    // instead of a throw.
    explicit BoundedSax(Json& result)
        : dom_(result, false)
    {
    }
    bool tooDeep() const { return tooDeep_; }
    bool tooWide() const { return tooWide_; }

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool key(Json::string_t& value)
    {
        // Counts keys as they arrive, so a repeated name counts again. Returning false makes the
        // parser stop at once.
        tooWide_ = ++members_[depth_] > RembrelChannelSession::kMaxJsonMembers;
        return !tooWide_ && dom_.key(value);
    }
    bool start_object(std::size_t elements)
    {
        if (!enter())
            return false;
        // An earlier object at the same depth left its count here; without the reset its members
        // would count against this one.
        members_[depth_] = 0;
        return dom_.start_object(elements);
    }
    bool end_object() { return leave() && dom_.end_object(); }
    bool start_array(std::size_t elements) { return enter() && dom_.start_array(elements); }
    bool end_array() { return leave() && dom_.end_array(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error)
    {
        return dom_.parse_error(position, token, error);
    }

private:
    // Objects and arrays share this depth count. The container that would exceed the limit is
    // refused before members_ is indexed, which keeps depth_ within the array's kMaxJsonDepth + 1
    // slots.
    bool enter()
    {
        tooDeep_ = ++depth_ > RembrelChannelSession::kMaxJsonDepth;
        return !tooDeep_;
    }
    bool leave()
    {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int depth_ = 0;
    bool tooDeep_ = false;
    bool tooWide_ = false;
    // Members of the object open at each depth.
    int members_[RembrelChannelSession::kMaxJsonDepth + 1] = {};
};

std::string TypeOf(const Json& object)
{
    // A discarded value is no object either, so callers can pass ParseObject's result straight in
    // and get an empty type for a payload that was refused.
    if (!object.is_object())
        return {};
    const auto type = object.find("type");
    return type != object.end() && type->is_string() ? type->get<std::string>() : std::string();
}

int64_t MonotonicNs()
{
    return GetTimeNanoseconds();
}

} // namespace

// Picks a readable name in three steps: the field after the SDK number, else the token that starts
// at "Chrome/", else the whole text. "Android CastSDK,12,Phone A,x" gives "Phone A", and
// "Mozilla/5.0 Chrome/90.0 Safari" gives "Chrome/90.0".
std::string DisplayNameFromUserAgent(const std::string& userAgent)
{
    int sdk = 0;
    char token[kUserAgentTokenBytes] = {};
    // Both conversions must succeed, hence the 2; an empty name field fails the second and falls
    // through to the next step.
    if (std::sscanf(userAgent.c_str(), "Android CastSDK,%d,%511[^,]%*c", &sdk, token) == 2)
        return token;
    const size_t chrome = userAgent.find("Chrome/");
    if (chrome != std::string::npos && std::sscanf(userAgent.c_str() + chrome, "%511s%*c", token) == 1)
        return token;
    return userAgent;
}

// Callbacks and control may be left out: an empty clock is replaced by the monotonic one, and
// txt_, control_ and flush_ are tested before use.
RembrelChannelSession::RembrelChannelSession(RembrelChannelShared& shared, TxtLookup txt, Clock clock,
                                             RembrelMirroringControl* control, Flush flush)
    : shared_(shared)
    , txt_(std::move(txt))
    , clock_(clock ? std::move(clock) : Clock(&MonotonicNs))
    , control_(control)
    , flush_(std::move(flush))
{
}

cast_channel::CastMessage RembrelChannelSession::HeartbeatPing()
{
    return BuildCastMessage(kHeartbeatNamespace, "{\"type\":\"PING\"}", kReceiverId, kSenderId, false);
}

// Returns a discarded value for a payload that is not text, does not parse, breaks a limit or is
// not an object, so handlers have a single failure case to deal with.
Json RembrelChannelSession::ParseObject(const cast_channel::CastMessage& message)
{
    Json value;
    if (!message.has_payload_utf8())
        return Json(Json::value_t::discarded);
    BoundedSax sax(value);
    const bool parsed = Json::sax_parse(message.payload_utf8(), &sax);
    // Logged once per session, so a sender that repeats such payloads does not fill the log.
    if ((sax.tooDeep() || sax.tooWide()) && !refusedLogged_) {
        if (sax.tooDeep())
            MF_LOG() << "JSON payload nested deeper than " << kMaxJsonDepth << " levels dropped";
        else
            MF_LOG() << "JSON payload with an object of more than " << kMaxJsonMembers << " members dropped";
        refusedLogged_ = true;
    }
    if (!parsed || !value.is_object())
        return Json(Json::value_t::discarded);
    return value;
}

void RembrelChannelSession::HandleFrame(const uint8_t* body, size_t length,
                                        std::vector<cast_channel::CastMessage>& replies)
{
    // Set before parsing, so a frame with unreadable content still counts as a sign of life for
    // CloseSilentSender.
    shared_.lastHeardNs = clock_();
    cast_channel::CastMessage message;
    // Completeness is not checked: what did not parse reads as empty.
    (void)message.ParsePartialFromArray(body, static_cast<int>(length));
    // Refers into message, which outlives the handler calls below. A namespace that matches none
    // of them gets no reply.
    const std::string& ns = message.namespace_();
    if (ns == kConnectionNamespace)
        HandleConnection(message);
    else if (ns == kReceiverNamespace)
        HandleReceiver(message, replies);
    else if (ns == kHeartbeatNamespace)
        HandleHeartbeat(message, replies);
    else if (ns == kSetupNamespace)
        HandleSetup(message, replies);
    else if (ns == kMediaNamespace)
        HandleMedia(message, replies);
    else if (ns == kMirroringNamespace)
        HandleMirroring(message, replies);
}

bool RembrelChannelSession::CloseSilentSender()
{
    // Silence counts only while the data thread runs, and it must exceed kSenderSilentNs; a gap of
    // exactly that length is still accepted.
    if (!shared_.dataThreadRunning.load() || clock_() - shared_.lastHeardNs.load() <= kSenderSilentNs)
        return false;
    shared_.closed = true;
    return true;
}

void RembrelChannelSession::HandleConnection(const cast_channel::CastMessage& message)
{
    const Json payload = ParseObject(message);
    const std::string type = TypeOf(payload);
    if (type == "CONNECT") {
        connected_ = true;
        const auto agent = payload.find("userAgent");
        if (agent != payload.end() && agent->is_string()) {
            const std::string name = DisplayNameFromUserAgent(agent->get<std::string>());
            std::wstring wide;
            // Going through unsigned char keeps a byte such as 0xC3 at 0xC3; where char is signed,
            // a direct cast would sign-extend it.
            for (const char c : name)
                wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
            // The name is prepared before the lock is taken, so other users of displayName wait
            // only for the assignment.
            std::lock_guard<std::mutex> lock(shared_.displayNameLock);
            shared_.displayName = wide;
        }
        // A CONNECT addressed to the transport id ends the session only if the data thread is
        // already running; before that it merely marks the session connected.
        if (message.destination_id() == shared_.transportId && shared_.dataThreadRunning.load())
            ended_ = true;
    } else if (type == "CLOSE") {
        // A CLOSE for another destination leaves the session open.
        if (message.destination_id() == shared_.transportId)
            ended_ = true;
    }
}

void RembrelChannelSession::HandleHeartbeat(const cast_channel::CastMessage& message,
                                            std::vector<cast_channel::CastMessage>& replies)
{
    // Anything but a PING, including a PONG from the sender, is ignored. The answer uses the fixed
    // ids rather than those of the message.
    const std::string type = TypeOf(ParseObject(message));
    if (type == "PING")
        replies.push_back(BuildCastMessage(kHeartbeatNamespace, "{\"type\":\"PONG\"}", kReceiverId, kSenderId, false));
}

void RembrelChannelSession::HandleReceiver(const cast_channel::CastMessage& message,
                                           std::vector<cast_channel::CastMessage>& replies)
{
    const Json payload = ParseObject(message);
    // A payload that is no usable object stops here, before the request fields are read from it.
    if (payload.is_discarded())
        return;
    const ReceiverRequest request = ReadReceiverRequest(payload);
    const std::string type = TypeOf(payload);
    const std::string& sessionId = shared_.transportId;
    if (type == "GET_STATUS") {
        // Both conditions are needed: after the mirroring app was launched, but before its data
        // thread runs, the sender still gets the idle status. The mirroring answer comes from the
        // id that was addressed, the idle one from receiver-0.
        if (shared_.dataThreadRunning.load() && applicationId_ == kMirroringAppId)
            replies.push_back(BuildCastMessage(kReceiverNamespace, MirroringStatusText(request.requestId, sessionId),
                                               message.destination_id(), message.source_id(), false));
        else
            replies.push_back(BuildCastMessage(kReceiverNamespace, IdleStatusText(request.requestId, sessionId),
                                               kReceiverId, message.source_id(), false));
    } else if (type == "GET_APP_AVAILABILITY") {
        replies.push_back(BuildCastMessage(kReceiverNamespace, AvailabilityText(request), kReceiverId, "*", false));
    } else if (type == "LAUNCH") {
        const auto app = payload.find("appId");
        // A missing or non-text appId becomes an empty string and goes through the same check as
        // the others.
        const std::string appId = app != payload.end() && app->is_string() ? app->get<std::string>() : std::string();
        if (IsLaunchableApp(appId)) {
            // Stored only for an accepted app, so a refused LAUNCH leaves the previous id, and
            // with it the GET_STATUS answer, unchanged.
            applicationId_ = appId;
            replies.push_back(BuildCastMessage(kReceiverNamespace,
                                               LaunchedStatusText(request.requestId, appId, sessionId), kReceiverId,
                                               "*", false));
            // Queued after the launch status, so the sender is told about the session before it is
            // pinged.
            replies.push_back(HeartbeatPing());
        } else {
            replies.push_back(
                BuildCastMessage(kReceiverNamespace, LaunchErrorText(request.requestId), kReceiverId, "*", false));
        }
    } else if (type == "STOP") {
        replies.push_back(BuildCastMessage(kReceiverNamespace, IdleStatusText(request.requestId, sessionId),
                                           kReceiverId, message.source_id(), false));
        // The order matters: the idle status is handed to flush_ before StopMirroring runs, so it
        // need not wait for the shutdown. The CLOSE is queued only after mirroring has stopped.
        if (flush_)
            flush_(replies);
        if (control_)
            control_->StopMirroring();
        replies.push_back(BuildCastMessage(kConnectionNamespace, "{\"type\":\"CLOSE\",\"reasonCode\":0}", kReceiverId,
                                           kSenderId, false));
        ended_ = true;
    } else if (type == "SET_VOLUME") {
        std::fputs("SET_VOLUME", stdout);
    } else if (!type.empty()) {
        std::fputs("new type", stdout);
    }
}

void RembrelChannelSession::HandleSetup(const cast_channel::CastMessage& message,
                                        std::vector<cast_channel::CastMessage>& replies)
{
    // This namespace spells the field request_id in the request, while the reply carries it as
    // data.requestId.
    const int32_t requestId = IntegerMember(ParseObject(message), "request_id");
    // Asked for on each request, so the reply follows the TXT entries as they are now; without a
    // lookup the map is empty and the defaults below apply.
    const auto txt = txt_ ? txt_() : std::map<std::string, std::string>();
    const auto id = txt.find("id");
    const auto fn = txt.find("fn");
    Json reply;
    reply["response_code"] = 200;
    reply["response_string"] = "OK";
    reply["type"] = "eureka_info";
    Json data;
    // Indexing a missing key creates it, so device_info comes into being as an object here. The
    // fixed id stands in when the TXT entries have none.
    data["device_info"]["ssdp_udn"] = id != txt.end() ? id->second : std::string(kDefaultUdn);
    data["requestId"] = requestId;
    data["name"] = fn != txt.end() ? fn->second : std::string();
    data["version"] = 8;
    reply["data"] = std::move(data);
    replies.push_back(BuildCastMessage(kSetupNamespace, WriteCompactJson(reply), kReceiverId, message.source_id(), false));
}

void RembrelChannelSession::HandleMedia(const cast_channel::CastMessage& message,
                                        std::vector<cast_channel::CastMessage>& replies)
{
    // Other media requests get no answer, since nothing here can be played, paused or sought.
    if (TypeOf(ParseObject(message)) != "GET_STATUS")
        return;
    // A constant status: one live item reported as playing at time 0, with supportedMediaCommands
    // 0. The requestId is 0 whatever the request held.
    const std::string text = "{\"status\":[{\"mediaSessionId\":0,\"playerState\":\"PLAYING\",\"playbackRate\":1.0,"
                             "\"currentTime\":0.0,\"supportedMediaCommands\":0,\"volume\":{\"level\":"
                             + FormatTwoDecimals(1.0)
                             + ",\"muted\":false},\"media\":{\"contentId\":\"\",\"contentType\":\"video/webm\","
                               "\"streamType\":\"LIVE\",\"metadata\":{\"metadataType\":0,\"title\":\"Casting\"}}}],"
                               "\"type\":\"MEDIA_STATUS\",\"requestId\":0}";
    replies.push_back(BuildCastMessage(kMediaNamespace, text, message.destination_id(), message.source_id(), false));
}

void RembrelChannelSession::HandleMirroring(const cast_channel::CastMessage& message,
                                            std::vector<cast_channel::CastMessage>& replies)
{
    const Json payload = ParseObject(message);
    const std::string type = TypeOf(payload);
    std::string text;
    if (type == "GET_STATUS") {
        // The request's seqNum is echoed so that the sender can match the answer to its question.
        text = "{\"status\":{\"result\":\"ok\",\"seqNum\":" + std::to_string(IntegerMember(payload, "seqNum"))
               + ",\"wifiSnr\":9,\"wifiSpeed\":[1,1,1,1]},\"type\":\"STATUS_RESPONSE\"}";
    } else if (type == "OFFER") {
        // Without a mirroring control the offer goes unanswered; with one, the text StartMirroring
        // returns is sent as the answer unchanged.
        if (!control_)
            return;
        text = control_->StartMirroring(payload);
    } else if (type == "GET_CAPABILITIES") {
        text = "{\"capabilities\":{\"keySystems\":[],\"mediaCaps\":[\"video\",\"h264\",\"vp8\",\"hevc\",\"vp9\","
               "\"audio\",\"aac\",\"opus\"]},\"result\":\"ok\",\"seqNum\":"
               + std::to_string(IntegerMember(payload, "seqNum")) + ",\"type\":\"CAPABILITIES_RESPONSE\"}";
    } else {
        // Returning here keeps an unknown type from reaching the common send below with an empty
        // text.
        return;
    }
    // Source and destination are swapped, so the answer comes from the id the sender addressed.
    replies.push_back(BuildCastMessage(kMirroringNamespace, text, message.destination_id(), message.source_id(), false));
}

} // namespace orvanti::rembrel::sdk

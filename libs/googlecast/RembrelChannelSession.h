// The messages of one Cast channel, one at a time: connection, heartbeat,
// setup, media and mirroring status namespaces, each answered with its fixed
// reply text. No sockets here: the listener thread reads the frames, hands
// them in and writes the replies out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "libs/googlecast/cast_channel.pb.h"

namespace orvanti::rembrel::sdk {

// What every channel of one sender shares; owned by its RembrelConnection.
struct RembrelChannelShared {
    // Client, session and transport id are one value, fixed at construction.
    std::string transportId;
    // Read by the data thread when it starts; a CONNECT replaces it.
    std::mutex displayNameLock;
    std::wstring displayName = L"GoogleCast Client";
    // Set once the sender's heartbeat answers are overdue; the server then
    // removes the connection.
    std::atomic<bool> closed{false};
    // Whether the data thread runs, and the monotonic time (ns) the sender
    // last sent anything on any channel; whoever starts the data thread sets
    // the time too, so the rule counts from the start of streaming.
    std::atomic<bool> dataThreadRunning{false};
    std::atomic<int64_t> lastHeardNs{0};
    // Set while the host holds the sender (streaming); heartbeat PINGs are
    // only sent then.
    std::atomic<bool> joined{false};
};

// What a channel asks of the connection that owns it.
class RembrelMirroringControl {
public:
    // Ends the running mirroring; returns once the host has dropped the client.
    virtual void StopMirroring() = 0;
    // Starts mirroring the OFFER's streams; returns the ANSWER text.
    virtual std::string StartMirroring(const nlohmann::ordered_json& offer) = 0;

protected:
    ~RembrelMirroringControl() = default;
};

class RembrelChannelSession {
public:
    // Writes out and clears the replies so far (STOP orders its steps by it).
    using Flush = std::function<void(std::vector<cast_channel::CastMessage>&)>;

    using Clock = std::function<int64_t()>; // monotonic nanoseconds
    using TxtLookup = std::function<std::map<std::string, std::string>()>;

    // A streaming sender heard from on none of its channels for this long is closed.
    static constexpr int64_t kSenderSilentNs = 10'000'000'000LL;
    // Deeper payloads, and those with a wider object, are dropped unparsed.
    static constexpr int kMaxJsonDepth = 64;
    static constexpr int kMaxJsonMembers = 256;

    RembrelChannelSession(RembrelChannelShared& shared, TxtLookup txt, Clock clock = Clock(),
                          RembrelMirroringControl* control = nullptr, Flush flush = Flush());

    // One received message body; what it asks to send is appended to `replies`.
    // Any message is the sender's sign of life.
    void HandleFrame(const uint8_t* body, size_t length, std::vector<cast_channel::CastMessage>& replies);
    // While the channel is silent: closes a streaming sender not heard from
    // for kSenderSilentNs; true when it did.
    bool CloseSilentSender();
    // Whether a CONNECT has come on this channel.
    bool Connected() const { return connected_; }
    // After a CLOSE or CONNECT addressed to the transport id, or a STOP: leave the loop.
    bool Ended() const { return ended_; }
    const std::string& ApplicationId() const { return applicationId_; }

    // The receiver's own heartbeat PING.
    static cast_channel::CastMessage HeartbeatPing();

private:
    // The payload as a JSON object; discarded when it is none, too deep or too wide.
    nlohmann::ordered_json ParseObject(const cast_channel::CastMessage& message);
    void HandleConnection(const cast_channel::CastMessage& message);
    void HandleHeartbeat(const cast_channel::CastMessage& message, std::vector<cast_channel::CastMessage>& replies);
    void HandleReceiver(const cast_channel::CastMessage& message, std::vector<cast_channel::CastMessage>& replies);
    void HandleSetup(const cast_channel::CastMessage& message, std::vector<cast_channel::CastMessage>& replies);
    void HandleMedia(const cast_channel::CastMessage& message, std::vector<cast_channel::CastMessage>& replies);
    void HandleMirroring(const cast_channel::CastMessage& message, std::vector<cast_channel::CastMessage>& replies);

    RembrelChannelShared& shared_;
    TxtLookup txt_;
    Clock clock_;
    RembrelMirroringControl* control_;
    Flush flush_;
    std::string applicationId_ = "E8C28D3C";
    bool ended_ = false;
    bool refusedLogged_ = false;
    bool connected_ = false;
};

// The display name a CONNECT's user agent gives: the model of an Android
// sender, the browser token of a Chrome sender, else the whole text.
std::string DisplayNameFromUserAgent(const std::string& userAgent);

} // namespace orvanti::rembrel::sdk

// One playback of a playlist address that only the sender can resolve
// ("mlhls://", "nfhls://"): the session asks the sender for each playlist on
// its reverse sockets, keeps what the "/action" answers bring and starts its
// own URL player once video and audio playlists are both there.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "libs/airplay/urlplayback/BinarySemaphore.h"
#include "libs/runtime/thread.h"

namespace orvanti::pelorus::sdk {

class RzPelorusConnection;
class OrvantiPlayerEngine;

class RzYouTubeVideoSession {
public:
    // Between two playlist requests.
    static constexpr int kRequestIntervalMs = 1000;

    explicit RzYouTubeVideoSession(RzPelorusConnection* connection);
    // Closes the player and stops the request thread.
    ~RzYouTubeVideoSession();
    RzYouTubeVideoSession(const RzYouTubeVideoSession&) = delete;
    RzYouTubeVideoSession& operator=(const RzYouTubeVideoSession&) = delete;

    // `encrypted`: whether the session's events go out as control frames
    // (each reverse socket seals with its own keys).
    void init(int sessionNumber, bool encrypted, const std::string& mediaAddress, const std::string& sessionId,
              const std::string& uuid);
    // 0 when a reverse socket of the session took the request (or the
    // address is in neither scheme), -1 when the session has none.
    int SendUnHandleUrlRequest();
    void UpdateMasterList(const std::string& playlist, const std::string& videoUrl, const std::string& audioUrl);
    void UpdateVideoBuf(const std::string& playlist);
    void UpdateAudioBuf(const std::string& playlist);
    // `fraction` of the duration; a negative product does not seek.
    void StartPlayer(float fraction, int bandwidthCap);
    // A plain media address played by this session's own player, started
    // by the sender's rate request.
    void StartAddress(const std::string& url, int bandwidthCap, float fraction);
    void SendPlayEvent();
    void StartRequestThread();
    void StopRequestThread();

    // The request handler's view (under the connection's session-list lock).
    std::string SessionId() const;
    void SetSessionId(const std::string& id);
    const std::string& Uuid() const { return uuid_; }
    int Number() const { return number_; }
    bool HasVideo() const { return !video_.empty(); }
    bool HasAudio() const { return !audio_.empty(); }
    const std::string& VideoUrl() const { return videoUrl_; }
    const std::string& AudioUrl() const { return audioUrl_; }
    std::string audioGroup;
    void SetNextAddress(const std::string& address);

    // Runs `use` on the player under its lock; nothing before there is one.
    template <typename F>
    void WithPlayer(F use)
    {
        std::lock_guard<std::mutex> lock(playerLock_);
        if (player_)
            use(*player_);
    }
    // The player, under PlayerLock(); null before StartPlayer.
    std::mutex& PlayerLock() { return playerLock_; }
    OrvantiPlayerEngine* Player() { return player_.get(); }
    // Takes the player out under its lock; the caller closes it without any
    // lock, since its module's end takes the stream-thread lock.
    std::unique_ptr<OrvantiPlayerEngine> TakePlayer();

private:
    static int RequestThreadBody(void* session);
    void RequestLoop();
    void SendEvent(const std::string& body, const char* where);
    std::string Address() const;

    RzPelorusConnection* connection_;
    mutable std::mutex textLock_; // session id and next address
    std::string sessionId_;
    std::string address_;
    std::string uuid_;
    std::string playbackSessionId_;
    int number_ = 0;
    bool encrypted_ = false;

    std::string master_;
    std::string video_;
    std::string audio_;
    std::string videoUrl_;
    std::string audioUrl_;

    std::mutex playerLock_;
    std::unique_ptr<OrvantiPlayerEngine> player_;

    ThreadHandle* thread_ = nullptr;
    std::atomic<bool> stop_{false};
    BinarySemaphore wake_;
};

} // namespace orvanti::pelorus::sdk

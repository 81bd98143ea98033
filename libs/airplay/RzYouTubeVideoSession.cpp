/*
 * Runs one playback whose playlists come from the sender. init stores the session's data and
 * starts a thread that repeats the playlist request through the connection. The Update methods
 * store the answers and report "loading"; StartPlayer then builds the engine from them, while
 * StartAddress gives it a plain URL. textLock_ covers the session id and address, which the
 * request thread reads, and playerLock_ covers the engine. stop_ and wake_ together end the
 * thread.
 */
#include "libs/airplay/RzYouTubeVideoSession.h"

#include <cstdio>

#include "libs/airplay/PelorusPlaybackEvents.h"
#include "libs/airplay/PelorusPlayRequest.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/airplay/urlplayback/OrvantiPlayerEngine.h"
#include "libs/runtime/log.h"
#include "libs/runtime/text.h"

namespace orvanti::pelorus::sdk {

RzYouTubeVideoSession::RzYouTubeVideoSession(RzPelorusConnection* connection)
    : connection_(connection)
{
}

RzYouTubeVideoSession::~RzYouTubeVideoSession()
{
    // The local pointer keeps the engine alive through Close and destroys it at the end of this
    // body, after the request thread is joined.
    std::unique_ptr<OrvantiPlayerEngine> player = TakePlayer();
    if (player)
        (void)player->Close();
    // The thread works on this object, so it must be joined before the members go.
    StopRequestThread();
}

std::unique_ptr<OrvantiPlayerEngine> RzYouTubeVideoSession::TakePlayer()
{
    std::lock_guard<std::mutex> lock(playerLock_);
    // Leaves player_ null, so WithPlayer does nothing from here on and a later StartPlayer builds
    // a new engine.
    return std::move(player_);
}

void RzYouTubeVideoSession::init(int sessionNumber, bool encrypted, const std::string& mediaAddress,
                                 const std::string& sessionId, const std::string& uuid)
{
    // The request thread reads the number, the encryption flag and the playback id without a lock,
    // so they are set before it starts.
    number_ = sessionNumber;
    encrypted_ = encrypted;
    uuid_ = uuid;
    playbackSessionId_ = GenerateSessionUuid();
    {
        std::lock_guard<std::mutex> lock(textLock_);
        address_ = mediaAddress;
        sessionId_ = sessionId;
    }
    StartRequestThread();
    SendEvent(StateEventBody("loading", uuid_, number_), "orvanti::pelorus::sdk::RzYouTubeVideoSession::init");
}

std::string RzYouTubeVideoSession::SessionId() const
{
    std::lock_guard<std::mutex> lock(textLock_);
    return sessionId_;
}

void RzYouTubeVideoSession::SetSessionId(const std::string& id)
{
    std::lock_guard<std::mutex> lock(textLock_);
    sessionId_ = id;
}

void RzYouTubeVideoSession::SetNextAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(textLock_);
    address_ = address;
}

std::string RzYouTubeVideoSession::Address() const
{
    std::lock_guard<std::mutex> lock(textLock_);
    return address_;
}

// Locks textLock_ through SessionId(), so callers must not hold it. The result is dropped:
// playback goes on even if nobody took the event.
void RzYouTubeVideoSession::SendEvent(const std::string& body, const char* where)
{
    (void)connection_->SendEvent(SessionId(), body, encrypted_, where);
}

int RzYouTubeVideoSession::SendUnHandleUrlRequest()
{
    const std::string address = Address();
    // A plain media address needs no request. It counts as success, so the loop keeps running and
    // picks up an address set later.
    if (!IsPlaylistAddress(address))
        return 0;
    const std::string id = SessionId();
    // Only the session's own reverse sockets: with no session id there is
    // nobody to ask.
    if (id.empty()
        || connection_->SendEvent(id, PlaylistRequestEventBody(number_, address, playbackSessionId_), encrypted_,
                                  "orvanti::pelorus::sdk::RzYouTubeVideoSession::SendUnHandleUrlRequest")
               == 0) {
        std::fputs("need to check reverse con\n", stdout);
        return -1;
    }
    return 0;
}

void RzYouTubeVideoSession::UpdateMasterList(const std::string& playlist, const std::string& videoUrl,
                                             const std::string& audioUrl)
{
    master_ = playlist;
    videoUrl_ = videoUrl;
    audioUrl_ = audioUrl;
    // The old media playlists belong to the previous master. Clearing them makes HasVideo and
    // HasAudio false until new answers arrive.
    video_.clear();
    audio_.clear();
    SendEvent(StateEventBody("loading", uuid_, number_),
              "orvanti::pelorus::sdk::RzYouTubeVideoSession::UpdateMasterList");
}

// HasVideo looks only at whether this text is empty, so an empty playlist counts as none.
void RzYouTubeVideoSession::UpdateVideoBuf(const std::string& playlist)
{
    video_ = playlist;
    SendEvent(StateEventBody("loading", uuid_, number_), "orvanti::pelorus::sdk::RzYouTubeVideoSession::UpdateVideoBuf");
}

void RzYouTubeVideoSession::UpdateAudioBuf(const std::string& playlist)
{
    audio_ = playlist;
    SendEvent(StateEventBody("loading", uuid_, number_), "orvanti::pelorus::sdk::RzYouTubeVideoSession::UpdateAudioBuf");
}

// Builds the engine only when there is none; a repeated call just sends "playing" again.
void RzYouTubeVideoSession::StartPlayer(float fraction, int bandwidthCap)
{
    {
        std::lock_guard<std::mutex> lock(playerLock_);
        if (!player_) {
            player_ = std::make_unique<OrvantiPlayerEngine>(connection_->ConnectionInterface(), connection_);
            player_->SetBandwidthCap(bandwidthCap);
            if (player_->initWithM3u8Buffer(master_.data(), static_cast<int>(master_.size()), video_.data(),
                                            static_cast<int>(video_.size()), audio_.data(),
                                            static_cast<int>(audio_.size()))
                == 0) {
                // A fraction of 0.25 with a duration of 1200 seconds seeks to 300; a fraction of
                // -1 gives -1200 and skips the seek.
                const double target = static_cast<double>(fraction) * player_->GetDuration();
                if (target >= 0.0)
                    (void)player_->Seek(target);
            }
            SendEvent(MediaChangeEventBody(number_), "orvanti::pelorus::sdk::RzYouTubeVideoSession::StartPlayer");
        }
    }
    SendPlayEvent();
}

// Unlike StartPlayer, this starts the URL on an existing engine too.
void RzYouTubeVideoSession::StartAddress(const std::string& url, int bandwidthCap, float fraction)
{
    std::lock_guard<std::mutex> lock(playerLock_);
    if (!player_)
        player_ = std::make_unique<OrvantiPlayerEngine>(connection_->ConnectionInterface(), connection_);
    (void)player_->Start(url.c_str(), bandwidthCap, true, fraction);
}

void RzYouTubeVideoSession::SendPlayEvent()
{
    SendEvent(StateEventBody("playing", uuid_, number_), "orvanti::pelorus::sdk::RzYouTubeVideoSession::SendPlayEvent");
}

// Plain function for the thread to enter; `session` must stay alive until StopRequestThread has
// joined it.
int RzYouTubeVideoSession::RequestThreadBody(void* session)
{
    static_cast<RzYouTubeVideoSession*>(session)->RequestLoop();
    return 0;
}

void RzYouTubeVideoSession::RequestLoop()
{
    // The first request goes out at once. The loop also ends for good when no reverse socket takes
    // a request; only StartRequestThread begins it again.
    while (!stop_) {
        if (SendUnHandleUrlRequest() < 0)
            return;
        (void)wake_.Wait(std::chrono::milliseconds(kRequestIntervalMs));
    }
}

void RzYouTubeVideoSession::StartRequestThread()
{
    // Joins an earlier thread first, so two loops never run together and its handle is not lost.
    StopRequestThread();
    // Must follow the stop, which sets the flag; a thread started with it still set would leave
    // its loop at once.
    stop_ = false;
    thread_ = ThreadHandle::Create(&RequestThreadBody, this);
    if (!thread_)
        MF_LOG() << "playlist request thread not started";
}

void RzYouTubeVideoSession::StopRequestThread()
{
    // Set before the release, so the woken thread sees it instead of sending another request.
    // Joining means the request thread must not call this itself.
    stop_ = true;
    wake_.Release();
    if (thread_) {
        (void)ThreadHandle::Join(thread_);
        (void)ThreadHandle::Free(thread_);
        // Null marks that no thread is left, so the destructor can stop again after an explicit
        // stop.
        thread_ = nullptr;
    }
    // A grant left by this stop must not cut the next thread's first wait.
    (void)wake_.TryWait();
}

} // namespace orvanti::pelorus::sdk

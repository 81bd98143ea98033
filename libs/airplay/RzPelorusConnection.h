// One AirPlay sender (RzPelorusConnection) and one of its TCP sockets
// (SubConnectionParam). The listening server groups sockets by the sender's
// IPv4 address; each socket has a receive thread that runs Client_proccess and
// handles the requests that arrive on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <vector>

#include "libs/airplay/OrvantiInitDeinitListener.h"
#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusRequest.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/runtime/callerguard.h"
#include "libs/runtime/thread.h"

namespace orvanti::pelorus::sdk {

class RzPelorusConnection;
class OrvantiPlayerEngine;
class RzYouTubeVideoSession;
class SrpServer;
class PelorusStreamState;
struct PelorusPhotoCache;

class SubConnectionParam {
public:
    explicit SubConnectionParam(RzPelorusConnection* connection);
    // Closes the socket and joins the receive thread. The caller has removed the
    // object from its connection's socket list; never called on its own thread.
    virtual ~SubConnectionParam();
    SubConnectionParam(const SubConnectionParam&) = delete;
    SubConnectionParam& operator=(const SubConnectionParam&) = delete;

    // The receive loop (receive thread).
    int Client_proccess(int socket);
    // Handles one complete request or reverse-channel response (receive
    // thread); negative when the socket must be closed.
    int ProcessClientRequest(int socket, PelorusRequest& request);

    // Formats one answer and sends it through the control channel, framed when
    // the request arrived framed. A failed send is logged; the result is the
    // send routine's.
    int SendAnswer(const PelorusRequest& request, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The same with bytes after the formatted head.
    int SendAnswerWithBody(const PelorusRequest& request, const std::string& body, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Key hand-over of the key-exchange component: read key, read IV, write key,
    // write IV. From now on frames are expected from the peer port of this socket.
    void SetControlKeys(const uint8_t readKey[16], const uint8_t readIv[16], const uint8_t writeKey[16],
                        const uint8_t writeIv[16]);
    // The sender-side port the keys were handed over on; -1 without keys.
    int EncryptedPort() const { return encryptedPort_.load(); }
    // The peer's port of this socket (host order), -1 when unknown.
    int PeerPort() const;

    RzPelorusConnection* Connection() const { return connection_; }
    int Socket() const { return socket_; }
    std::string SessionId() const;
    // The socket's pairing session (receive thread only); stream keys may come
    // only from one whose Verified() holds.
    PairingSession* Pairing() const { return pairingSession_; }
    // The stream state of this socket's session set-up; null before its first
    // SETUP (receive thread only).
    PelorusStreamState* Streams() const { return streams_.get(); }

    // Sends a whole message as the event channel does: framed when
    // `encrypted`, sealed with this socket's own keys. A failure is logged as
    // "socket send error" under `where` and closes the socket.
    int SendEventMessage(bool encrypted, const std::string& message, const char* where);
    // Marks this socket as a reverse channel and answers the upgrade. A
    // sender asks for its play as soon as it reads the 101, so the mark comes
    // first; events for the socket wait until the 101 is out.
    void OpenReverseChannel(const PelorusRequest& request);
    // An event or request sent to the sender on this reverse socket.
    int SendOnReverse(bool encrypted, const std::string& message, const char* where);

    // Ends the receive loop from another thread: the socket is shut down, so a
    // send in progress on it fails at once.
    void RequestStop();
    // Other threads that send on this socket hold a pin, taken under the
    // server's connections lock while the socket is listed; the destructor
    // waits for the pins after shutting the socket down. False once closing.
    [[nodiscard]] bool Pin() { return senders_.Enter(); }
    void Unpin() { senders_.Leave(); }

    // Set by AddSocket before the receive thread starts.
    int socket_ = -1;
    ThreadHandle* thread_ = nullptr;
    std::chrono::steady_clock::time_point acceptedAt_;

    // Cross-thread flags.
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> feedback{false};     // watched by the feedback time-out
    std::atomic<bool> receivedData{false}; // any byte has arrived
    std::atomic<bool> reverseChannel{false};
    std::atomic<bool> sendFailed{false}; // an answer did not go out: the socket is closed

private:
    // Takes every complete request out of the receive buffer and handles it.
    // `flush`: the sender closed or the body wait is over.
    int ProcessBuffered(bool flush);
    void Dispatch(PelorusRequest& request, int* result);
    int SendFormatted(const PelorusRequest& request, const std::string* body, const char* format, va_list args);
    // Pairing requests (PelorusPairingRequests.cpp).
    void HandlePairSetup(const PelorusRequest& request);
    void HandlePairVerify(const PelorusRequest& request);
    void HandlePairSetupPin(const PelorusRequest& request);
    void ReplacePairingSession();
    // Session set-up (PelorusSessionSetup.cpp).
    void HandleSetup(const PelorusRequest& request, int* result);
    void HandleRecord(const PelorusRequest& request);
    void HandleGetParameter(const PelorusRequest& request);
    void HandleSetParameter(const PelorusRequest& request);
    void HandleTeardown(const PelorusRequest& request);
    [[nodiscard]] bool StreamKey(uint8_t key[16]);
    // Receiver information, photos and slideshows (PelorusReceiverInfo.cpp).
    void HandleInfo(const PelorusRequest& request);
    int HandleTxtInfo(const PelorusRequest& request);
    void HandleReceiverInfo(const PelorusRequest& request);
    int HandlePhotos(const PelorusRequest& request);
    void HandleSlideshowAsset(const PelorusRequest& request);
    void SendAssetRequest(const PelorusRequest& request);
    // URL playback (PelorusPlaybackRequests.cpp).
    int HandlePlaybackControl(const PelorusRequest& request);
    void HandlePlaybackState(const PelorusRequest& request);
    void HandleSetProperty(const PelorusRequest& request);
    int HandlePlay(const PelorusRequest& request);
    void HandleRate(const PelorusRequest& request);
    void HandleScrub(const PelorusRequest& request);
    int HandleStop(const PelorusRequest& request);
    void HandleGetProperty(const PelorusRequest& request);
    void HandleAction(const PelorusRequest& request);
    void HandActionPlaylist(const PelorusRequest& request, const std::string& data);
    void HandlePlaybackInfo(const PelorusRequest& request);
    // The bandwidth cap of URL players, in bits per second.
    static int BandwidthCap();

    RzPelorusConnection* connection_;
    // Bytes as received and, on an encrypted channel, the frames' plain text;
    // both only touched by the receive thread.
    std::string received_;
    std::string plain_;
    std::chrono::steady_clock::time_point bodyWaitSince_{};
    bool awaitingBody_ = false;
    // Whole requests are still buffered after the last batch: they go before
    // the next read.
    bool pending_ = false;

    // Serialises the writes of this socket; the write IV advances under it.
    std::mutex writeLock_;
    // Held over the upgrade answer: nothing goes out on a reverse socket before it.
    std::mutex upgradeLock_;
    CallerGuard senders_;

    // Control-channel keys.
    uint8_t readKey_[16] = {};
    uint8_t readIv_[16] = {};
    uint8_t writeKey_[16] = {};
    uint8_t writeIv_[16] = {};
    std::atomic<int> encryptedPort_{-1};

    mutable std::mutex sessionLock_;
    std::string sessionId_;

    // Pairing state, touched only by the receive thread.
    PairingContext pairing_;
    PairingSession* pairingSession_ = nullptr;
    SrpServer* srp_ = nullptr;

    std::unique_ptr<PelorusStreamState> streams_;
    std::unique_ptr<PelorusPhotoCache> photos_;

    // URL playback requests of this socket (receive thread only).
    float startFraction_ = 0.0f; // of the duration; 0 = none
    float pendingSeek_ = 0.0f;   // seconds; 0 = none
    float rate_ = 1.0f;
    bool removePending_ = false;
};

class RzPelorusConnection : public PelorusFrameCompletionInterface, public OrvantiInitDeinitListener {
public:
    RzPelorusConnection(PelorusInterface* host, const sockaddr_in& peer, const uint8_t* deviceIdBytes);
    // Teardown: closes every socket, restores a muted sender's volume and ends
    // with CBClientDrop when the host joined this sender.
    virtual ~RzPelorusConnection();
    RzPelorusConnection(const RzPelorusConnection&) = delete;
    RzPelorusConnection& operator=(const RzPelorusConnection&) = delete;

    // The connection never owns frame buffers.
    void VideoFrameComplete(PelorusFrameBuffer* buffer) override;
    void AudioFrameComplete(PelorusFrameBuffer* buffer) override;

    // A URL player's video starts: the host closes a mirroring video first.
    // Both take streamThreadLock, so the player is never closed under it.
    void VideoInit(int dataType) override;
    void VideoDeinit(int dataType) override;

    // Creates the socket's stream object and starts its receive thread; 0, or -1
    // when the thread could not start (the socket is then closed).
    int AddSocket(int socket, bool first);
    // Stores the password and its type; the sender now needs authorisation.
    void SetPassword(const std::string& password, int type);
    // No password yet, but requests that need authorisation are refused.
    void RequireAuthorization(int type);
    // After too many refusals: nothing passes until a new password is set, and
    // the host is not asked again by this connection.
    void ClearPassword();
    void ClearNonce();
    bool HasPassword() const;
    // The PIN for PIN pairing; without one, the host is asked (once) and the
    // result is false.
    bool PairingPin(std::string* pin);

    // True lets the request proceed; false: "401 Unauthorized" has been sent on
    // the stream's socket and the request must not be processed.
    bool CheckAuthorization(SubConnectionParam& stream, const std::string& authorization, const std::string& method,
                            const PelorusRequest& request);
    bool VerifyDigest(const std::string& authorization, const std::string& method);
    // Wrong credentials (a Digest response or a PIN proof) are throttled the
    // same way: WaitBeforeRefusal before the 401 answer, CountRefusal after it.
    // A refusal spends one attempt of the sender's budget (the server's PIN
    // record under a PIN, this connection's own count under a fixed password,
    // whose password stops counting when the budget is spent) and is reported
    // to the host under a fixed password.
    void WaitBeforeRefusal(SubConnectionParam& stream);
    void CountRefusal(SubConnectionParam& stream);
    // Credentials that passed: the fixed-password budget starts again.
    void CountAcceptance();

    // CBClientJoin once the sender's name and device id are known (`anyName`:
    // the device id is enough): 0 when joined (now or before) or not yet
    // identifiable, -1 when the host refused or `caller` is being stopped.
    // The host gets the client id, unique among the live connections.
    int Join(SubConnectionParam* caller, bool anyName = false);
    bool Joined() const { return joined_.load(); }
    PelorusConnectionInterface* ConnectionInterface() const { return connectionInterface_.load(); }

    // Values the request handlers learn about the sender.
    std::string DeviceId() const;
    // What the host knows the connection by (empty before the join): the
    // device id, with "#2", "#3" ... when another live connection holds it.
    std::string ClientId() const;
    void SetDeviceId(const std::string& id);
    void SetClientName(const std::wstring& name);
    void SetModel(const std::string& model);
    void SetUserAgent(const std::string& userAgent);
    void SetVersion(double version);
    double Version() const;
    void SetSessionId(const std::string& id);
    std::string SessionId() const;
    // The sender's volume on the 0..30 scale; the previous level is kept so a
    // sender that leaves muted can be restored.
    void SetVolume(float level);
    std::string Model() const;

    // The URL player of plain playback, at most one per sender; under playerLock.
    std::mutex playerLock;
    std::unique_ptr<OrvantiPlayerEngine> player;
    // Closes and deletes the player. It is taken out under playerLock and
    // closed after it: its module's end takes streamThreadLock.
    void ClosePlayer();

    // What the URL playback requests share across the sender's sockets.
    struct UrlPlayback {
        std::string uuid;
        int number = 0; // "sessionID" of the events
        std::string mediaAddress;
        std::string videoUrl; // chosen from the last master playlist
        std::string audioUrl;
    };
    UrlPlayback Playback() const;
    template <typename F>
    void UpdatePlayback(F change)
    {
        std::lock_guard<std::mutex> lock(playbackLock_);
        change(playback_);
    }

    // Playlist sessions, under sessionListLock; never more than
    // kMaxPlaylistSessions.
    static constexpr size_t kMaxPlaylistSessions = 8;
    std::mutex sessionListLock;
    std::vector<std::unique_ptr<RzYouTubeVideoSession>> sessions;
    bool HasSessions();
    // Under sessionListLock, `visit` for each session of `sessionId` until
    // it returns false.
    void ForSessionsOf(const std::string& sessionId, const std::function<bool(RzYouTubeVideoSession&)>& visit);
    // Playlist playback: a playlist address, or sessions exist.
    bool PlaylistPlayback(const std::string& mediaAddress);
    // Under sessionListLock: a new session at the end of the list, or null
    // (with a log line) when the list is full.
    RzYouTubeVideoSession* AddSessionLocked();
    // Removes every session and destroys them after the list lock.
    void DeleteSessions();
    // Stops the output of every session's player (PauseAt).
    void PauseSessions();
    // Sends an event on the reverse sockets of `sessionId`, or on every
    // reverse socket without the session header when it is empty; the number
    // of sockets it went to.
    int SendEvent(const std::string& sessionId, const std::string& body, bool encrypted, const char* where);
    // Joins; a sender that never gave its name and device id is joined under
    // its address. 0 when joined.
    int JoinKnownByAddress(SubConnectionParam* caller);

    // Serialises starting and stopping the stream threads of all sockets.
    std::mutex streamThreadLock;
    // The socket states whose mirroring and audio threads run: one of each kind
    // per sender, whichever socket set it up; under streamThreadLock.
    PelorusStreamState* mirroringStream = nullptr;
    PelorusStreamState* audioStream = nullptr;
    // Held by the mirroring parsers, so two mirroring streams of one sender
    // never parse at the same time.
    std::mutex mirrorParseLock;
    // Slideshow: written by the request handlers without a lock.
    std::atomic<int> slideshowId{0};
    std::atomic<int> assetNumber{0};
    std::atomic<int> slideDurationS{2};

    const std::string& IpAddress() const { return ip_; }
    uint32_t PeerAddress() const { return peer_.sin_addr.s_addr; }
    uint8_t featureSet = 1;

    // The socket list: SubConnectionParam pointers, owned by this connection.
    GuardedPtrList sockets;
    std::atomic<bool> closing{false};

private:
    template <typename T>
    void StoreIdentity(T& field, const T& value)
    {
        std::lock_guard<std::mutex> lock(identityLock_);
        field = value;
    }
    // A fresh nonce, kept as the current one.
    std::string NewNonce();
    // CBUnAuthorizedClient, for a refusal under a fixed password.
    void ReportUnauthorized(int type);
    void SendUnauthorized(SubConnectionParam& stream, const PelorusRequest& request, const char* realm,
                          const std::string& nonce);

    PelorusInterface* host_;
    sockaddr_in peer_;
    const uint8_t* deviceIdBytes_;
    std::string ip_;

    mutable std::mutex identityLock_;
    std::string deviceId_;
    std::string clientId_;
    std::wstring name_;
    std::string model_;
    std::string userAgent_;
    double version_ = 0.0;
    std::string sessionId_;

    std::mutex joinLock_;
    std::atomic<PelorusConnectionInterface*> connectionInterface_{nullptr};
    std::atomic<bool> joined_{false};

    mutable std::mutex authLock_;
    std::string password_;
    int passwordType_ = 0;
    std::string nonce_;
    bool noAuthorization_ = true;
    bool passwordRequested_ = false;
    int failedAttempts_ = 0; // under a fixed password

    mutable std::mutex playbackLock_;
    UrlPlayback playback_;
    bool sessionsFullLogged_ = false; // under sessionListLock

    std::mutex volumeLock_;
    float volume_ = -1.0f;
    float previousVolume_ = -1.0f;
};

} // namespace orvanti::pelorus::sdk

// What the session set-up stores on a sender's socket for its stream
// receivers: the sender's key material and ports, the stream sockets, the two
// free-buffer pools through which the host hands frame buffers back, the stream
// threads and the track information. One per control socket, created by its
// first SETUP and destroyed with the socket.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "libs/airplay/public/PelorusInterface.h"
#include "libs/runtime/blockingframequeue.h"
#include "libs/runtime/thread.h"

namespace orvanti::pelorus::sdk {

class SubConnectionParam;
class RzPelorusConnection;

constexpr int kAudioFormatAlac = 0x40000;
constexpr int kAudioFormatAacEld = 0x1000000;

// Album, artist, composer, genre and title from the sender's DMAP metadata.
struct TrackInformation {
    char album[64] = {};
    char artist[64] = {};
    char composer[64] = {};
    char genre[64] = {};
    char title[64] = {};
    uint8_t playStatus = 0;
    uint32_t songTimeMs = 0;
};

// Reads DMAP items (tag, 32-bit big-endian length, value) into `track`, which
// is cleared first; "mlit" containers are entered. An item running past the
// end stops the walk with what was read before it.
void ReadTrackInformation(const uint8_t* body, size_t length, TrackInformation& track);

// The host level of a SET_PARAMETER volume text: "volume: " and a finite
// number of decibels; the level is 30 plus the number, kept within 0..30.
// None for any other text, which leaves the volume unchanged.
std::optional<float> VolumeLevelFromText(const std::string& text);

// Stream key K: K0 itself for senders before version 230, else the first 16
// bytes of SHA-512(K0 || pair-verify secret).
void StreamBaseKey(const uint8_t k0[16], const uint8_t sharedSecret[32], double senderVersion, uint8_t key[16]);
// The mirroring stream's AES key and counter IV from K and the stream
// connection id ("AirPlayStreamKey<id>", "AirPlayStreamIV<id>").
void MirrorStreamKeys(const uint8_t baseKey[16], uint64_t streamConnectionId, uint8_t aesKey[16], uint8_t iv[16]);

class PelorusStreamState : public PelorusFrameCompletionInterface {
public:
    explicit PelorusStreamState(SubConnectionParam& socket);
    // Stops both stream threads (under the connection's stream-thread lock)
    // and closes every stream socket.
    ~PelorusStreamState();
    PelorusStreamState(const PelorusStreamState&) = delete;
    PelorusStreamState& operator=(const PelorusStreamState&) = delete;

    // Buffers come back here from the host (any thread).
    void VideoFrameComplete(PelorusFrameBuffer* buffer) override;
    void AudioFrameComplete(PelorusFrameBuffer* buffer) override;

    // Under the connection's stream-thread lock. A sender has one stream of
    // each kind: starting first stops the running one, on whichever socket it
    // was set up (telling the host around the join), and closes that one's
    // stream sockets of the kind; the caller then opens this socket's. False
    // when no thread could be made.
    static void StopSendersMirroring(RzPelorusConnection& connection, bool notify = true);
    static void StopSendersAudio(RzPelorusConnection& connection, bool notify = true);
    [[nodiscard]] bool StartMirroring();
    // Takes the stream's values as they are now: later SETUPs may change the
    // fields while the thread runs.
    [[nodiscard]] bool StartAudio(const uint8_t key[16]);

    // The client's host interface (null before the join).
    PelorusConnectionInterface* Host() const;
    TrackInformation Track();
    void SetTrack(const TrackInformation& track);

    SubConnectionParam& socket;

    // From the sender's SETUP bodies (receive thread only, before the threads
    // start; the threads read them after).
    uint8_t encryptedKey[72] = {};
    bool hasEncryptedKey = false;
    uint8_t iv[16] = {};
    bool hasIv = false;
    uint64_t streamConnectionId = 0;
    int audioFormat = 0;
    int samplesPerFrame = -1;
    bool sessionAnnounced = false;
    int senderTimingPort = -1;
    // K for the mirroring stream being started, cleared by its thread once it
    // has its cipher (SETUP waits meanwhile).
    uint8_t mirrorKey[16] = {};

    // What an audio thread starts with; written only while no audio thread runs.
    struct AudioStart {
        int format = 0;
        int samplesPerFrame = -1;
        uint8_t key[16] = {};
        uint8_t iv[16] = {};
        int control = -1;
        int data = -1;
        int timing[2] = {-1, -1}; // none when the session was announced
    } audioStart;

    // Stream sockets; -1 when closed.
    int mirrorListener = -1;
    int mirrorPort = -1;
    int audioControl = -1;
    int audioData = -1;
    int audioControlPort = -1;
    int announcedTiming = -1;
    int announcedTimingPort = -1;
    int senderTiming = -1;

    std::atomic<bool> videoStop{false};
    std::atomic<bool> audioStop{false};
    BlockingFrameQueue<PelorusFrameBuffer*> videoPool{8};
    BlockingFrameQueue<PelorusFrameBuffer*> audioPool{16};
    // The host's buffers; they belong to the host and are only listed here.
    std::mutex bufferLock;
    std::vector<PelorusFrameBuffer*> videoBuffers;
    std::vector<PelorusFrameBuffer*> audioBuffers;

    // The mirroring thread's start signal, waited for by SETUP.
    std::mutex startLock;
    std::condition_variable startSignal;
    bool mirrorStarted = false;

private:
    void StopMirroring(bool notify);
    void StopAudio(bool notify);

    ThreadHandle* mirrorThread_ = nullptr;
    ThreadHandle* audioThread_ = nullptr;
    std::mutex trackLock_;
    TrackInformation track_;
};

// Closes a socket descriptor and sets it to -1.
void CloseStreamSocket(int& socket);

} // namespace orvanti::pelorus::sdk

/*
 * Runs the life of a sender's mirroring and audio streams and holds the small parsers and key
 * derivations they use. The connection has one slot per stream kind pointing at the state whose
 * thread runs. Starting fills the slot; stopping through the slot ends the thread, then closes its
 * sockets and empties it. Each stop raises a flag, wakes the buffer pool and joins, in that order.
 * Buffers the host has finished with return through the same pools.
 */
#include "libs/airplay/PelorusStreamState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <unistd.h>

#include "libs/airplay/PelorusAudioStream.h"
#include "libs/airplay/PelorusMirrorStream.h"
#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/PelorusbplistParser.h"
#include "libs/airplay/RzPelorusConnection.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

// Text is cut to 63 bytes so that the terminator fits in the field.
void CopyText(char field[64], const uint8_t* value, size_t length)
{
    const size_t n = std::min<size_t>(length, 63);
    std::memcpy(field, value, n);
    field[n] = '\0';
}

// Takes the pointer by reference and nulls it, so a later stop finds no thread and returns at
// once.
void JoinThread(ThreadHandle*& thread)
{
    if (!thread)
        return;
    ThreadHandle::Join(thread);
    ThreadHandle::Free(thread);
    thread = nullptr;
}

} // namespace

void CloseStreamSocket(int& socket)
{
    if (socket < 0)
        return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    // The -1 makes a repeated close harmless and keeps a reused descriptor number from being
    // closed by mistake.
    socket = -1;
}

void ReadTrackInformation(const uint8_t* body, size_t length, TrackInformation& track)
{
    track = TrackInformation();
    size_t at = 0;
    // `at` never passes `length`, so the subtraction can't wrap. Fewer than 8 bytes left can't
    // hold a tag and a length, and end the walk.
    while (length - at >= 8) {
        const uint8_t* tag = body + at;
        const uint32_t size = ReadBigEndian32(body + at + 4);
        // Compared with the bytes remaining rather than as a sum, so a huge length can't overflow
        // its way past the test.
        if (size > length - at - 8)
            return;
        const uint8_t* value = body + at + 8;
        if (std::memcmp(tag, "mlit", 4) == 0) {
            // Only the header is skipped. An "mlit" of 40 bytes moves `at` by 8, and the next turn
            // reads its first child.
            at += 8; // a container: its items follow
            continue;
        }
        if (std::memcmp(tag, "asal", 4) == 0)
            CopyText(track.album, value, size);
        else if (std::memcmp(tag, "asar", 4) == 0)
            CopyText(track.artist, value, size);
        else if (std::memcmp(tag, "ascp", 4) == 0)
            CopyText(track.composer, value, size);
        else if (std::memcmp(tag, "asgn", 4) == 0)
            CopyText(track.genre, value, size);
        else if (std::memcmp(tag, "minm", 4) == 0)
            CopyText(track.title, value, size);
        else if (std::memcmp(tag, "caps", 4) == 0 && size == 1)
            track.playStatus = value[0];
        else if (std::memcmp(tag, "astm", 4) == 0 && size == 4)
            track.songTimeMs = ReadBigEndian32(value);
        at += 8 + size;
    }
}

std::optional<float> VolumeLevelFromText(const std::string& text)
{
    static const char prefix[] = "volume: ";
    if (text.compare(0, sizeof(prefix) - 1, prefix) != 0)
        return std::nullopt;
    const char* number = text.c_str() + sizeof(prefix) - 1;
    char* end = nullptr;
    const double db = std::strtod(number, &end);
    // strtod also accepts "inf" and "nan", hence the finite test; `end == number` means there were
    // no digits at all.
    if (end == number || !std::isfinite(db))
        return std::nullopt;
    while (*end == '\r' || *end == '\n' || *end == ' ')
        ++end;
    if (*end != '\0')
        return std::nullopt;
    // "volume: -12.5" gives 17.5; -144 is clamped to 0 and positive values to 30.
    return static_cast<float>(std::clamp(30.0 + db, 0.0, 30.0));
}

void StreamBaseKey(const uint8_t k0[16], const uint8_t sharedSecret[32], double senderVersion, uint8_t key[16])
{
    if (senderVersion < 230.0) {
        std::memcpy(key, k0, 16);
        return;
    }
    uint8_t digest[64];
    Sha512(k0, 16, sharedSecret, 32, digest);
    std::memcpy(key, digest, 16);
    OPENSSL_cleanse(digest, sizeof(digest));
}

void MirrorStreamKeys(const uint8_t baseKey[16], uint64_t streamConnectionId, uint8_t aesKey[16], uint8_t iv[16])
{
    char text[64];
    uint8_t digest[64];
    // The id is printed as unsigned decimal, at most 20 digits, so the longer text needs 16 + 20 +
    // 1 = 37 bytes of the 64. The digits are part of the hash input: another number format would
    // give a different key.
    int n = std::snprintf(text, sizeof(text), "%s%llu", "AirPlayStreamKey",
                          static_cast<unsigned long long>(streamConnectionId));
    Sha512(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n), baseKey, 16, digest);
    std::memcpy(aesKey, digest, 16);
    n = std::snprintf(text, sizeof(text), "%s%llu", "AirPlayStreamIV", static_cast<unsigned long long>(streamConnectionId));
    Sha512(reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(n), baseKey, 16, digest);
    std::memcpy(iv, digest, 16);
    OPENSSL_cleanse(digest, sizeof(digest));
}

PelorusStreamState::PelorusStreamState(SubConnectionParam& s)
    : socket(s)
{
}

// Joins both threads before closing sockets or wiping keys, since they may still be using them.
// The host is not notified on this path.
PelorusStreamState::~PelorusStreamState()
{
    {
        RzPelorusConnection& connection = *socket.Connection();
        std::lock_guard<std::mutex> lock(connection.streamThreadLock);
        StopMirroring(false);
        StopAudio(false);
        // The slot may already belong to a stream set up on another socket, so it is cleared only
        // when it still points here.
        if (connection.mirroringStream == this)
            connection.mirroringStream = nullptr;
        if (connection.audioStream == this)
            connection.audioStream = nullptr;
        CloseStreamSocket(mirrorListener);
        CloseStreamSocket(audioControl);
        CloseStreamSocket(audioData);
    }
    CloseStreamSocket(announcedTiming);
    CloseStreamSocket(senderTiming);
    OPENSSL_cleanse(encryptedKey, sizeof(encryptedKey));
    OPENSSL_cleanse(mirrorKey, sizeof(mirrorKey));
    OPENSSL_cleanse(audioStart.key, sizeof(audioStart.key));
}

void PelorusStreamState::VideoFrameComplete(PelorusFrameBuffer* buffer)
{
    if (buffer)
        (void)videoPool.Push(buffer, videoStop);
}

void PelorusStreamState::AudioFrameComplete(PelorusFrameBuffer* buffer)
{
    if (buffer)
        (void)audioPool.Push(buffer, audioStop);
}

PelorusConnectionInterface* PelorusStreamState::Host() const
{
    return socket.Connection()->ConnectionInterface();
}

// Returns a copy, so the caller can read it without the lock while SetTrack replaces the original.
TrackInformation PelorusStreamState::Track()
{
    std::lock_guard<std::mutex> lock(trackLock_);
    return track_;
}

void PelorusStreamState::SetTrack(const TrackInformation& track)
{
    std::lock_guard<std::mutex> lock(trackLock_);
    track_ = track;
}

// Without a running thread this does nothing and sends no notification. Otherwise the two host
// notifications enclose the join.
void PelorusStreamState::StopMirroring(bool notify)
{
    if (!mirrorThread_)
        return;
    // The flag must be up before the wake: a thread woken earlier could see it still false and go
    // back to waiting, and the join would hang.
    videoStop = true;
    videoPool.WakeAll();
    PelorusConnectionInterface* host = Host();
    if (notify && host)
        host->CBNotify(ENUM_INTERFACE_NOTIFY_VIDEO_THREAD_CLOSING_STARTS);
    JoinThread(mirrorThread_);
    if (notify && host)
        host->CBNotify(ENUM_INTERFACE_NOTIFY_VIDEO_THREAD_CLOSING_END);
}

void PelorusStreamState::StopAudio(bool notify)
{
    if (!audioThread_)
        return;
    // Same order as for video: flag, wake, then join.
    audioStop = true;
    audioPool.WakeAll();
    PelorusConnectionInterface* host = Host();
    if (notify && host)
        host->CBNotify(ENUM_INTERFACE_NOTIFY_AUDIO_THREAD_CLOSING_STARTS);
    JoinThread(audioThread_);
    if (notify && host)
        host->CBNotify(ENUM_INTERFACE_NOTIFY_AUDIO_THREAD_CLOSING_END);
}

// Acts on the state in the connection's slot, which may belong to a different socket than the
// caller's. The listener is closed only after the join; the timing sockets stay open.
void PelorusStreamState::StopSendersMirroring(RzPelorusConnection& connection, bool notify)
{
    PelorusStreamState* running = connection.mirroringStream;
    if (!running)
        return;
    running->StopMirroring(notify);
    CloseStreamSocket(running->mirrorListener);
    connection.mirroringStream = nullptr;
}

void PelorusStreamState::StopSendersAudio(RzPelorusConnection& connection, bool notify)
{
    PelorusStreamState* running = connection.audioStream;
    if (!running)
        return;
    running->StopAudio(notify);
    // Both audio sockets outlive the thread that reads them, so they are closed after the join.
    CloseStreamSocket(running->audioData);
    CloseStreamSocket(running->audioControl);
    connection.audioStream = nullptr;
}

bool PelorusStreamState::StartMirroring()
{
    // Left over from an earlier stop, a true flag would tell the new thread to end at once.
    videoStop = false;
    {
        std::lock_guard<std::mutex> lock(startLock);
        // Reset before the thread exists. Afterwards it could erase the new thread's signal, and
        // without it a stale true would end the wait too early.
        mirrorStarted = false;
    }
    mirrorThread_ = ThreadHandle::Create(&MirroringStreamThread, this);
    if (!mirrorThread_) {
        MF_LOG() << "mirroring thread creation failure";
        return false;
    }
    socket.Connection()->mirroringStream = this;
    // The thread signals right after building its cipher, before anything
    // that could block.
    std::unique_lock<std::mutex> lock(startLock);
    // The predicate covers a signal sent before the wait began as well as spurious wake-ups. There
    // is no timeout, so the thread must signal on every path.
    startSignal.wait(lock, [this] { return mirrorStarted; });
    return true;
}

// The whole AudioStart record is filled before the thread is created, so the thread finds complete
// values without a lock.
bool PelorusStreamState::StartAudio(const uint8_t key[16])
{
    audioStart.format = audioFormat;
    audioStart.samplesPerFrame = samplesPerFrame;
    std::memcpy(audioStart.key, key, sizeof(audioStart.key));
    std::memcpy(audioStart.iv, iv, sizeof(audioStart.iv));
    audioStart.control = audioControl;
    audioStart.data = audioData;
    // With an announced session the mirroring stream reads the timing sockets.
    audioStart.timing[0] = sessionAnnounced ? -1 : announcedTiming;
    audioStart.timing[1] = sessionAnnounced ? -1 : senderTiming;
    audioStop = false;
    audioThread_ = ThreadHandle::Create(&AudioStreamThread, this);
    if (!audioThread_) {
        MF_LOG() << "audio thread creation failure";
        // No thread will consume this copy of the key, so it is wiped here.
        OPENSSL_cleanse(audioStart.key, sizeof(audioStart.key));
        return false;
    }
    socket.Connection()->audioStream = this;
    return true;
}

} // namespace orvanti::pelorus::sdk

// The mirroring stream receiver: one thread per mirroring set-up owns the TCP
// data connection, and DecryptData turns whatever bytes each receive returns
// into packets (128-byte header, payload), decrypts the video payloads with one
// AES-128-CTR keystream over the whole connection, rewrites length-prefixed NAL
// units to start codes and hands access units and parameter sets to the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "libs/airplay/PelorusPairing.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/runtime/blockingframequeue.h"


namespace orvanti::pelorus::sdk {

constexpr size_t kMirrorHeaderSize = 128;
constexpr uint32_t kMirrorMaxPayload = 5 * 1024 * 1024;
constexpr int32_t kMirrorBufferSize = 1024 * 1024;
constexpr int kMirrorBufferCount = 8;

// Where a parsed packet goes: the free-buffer pool, the host and the owner that
// buffers carry back. Not owned.
struct MirrorHandOver {
    BlockingFrameQueue<PelorusFrameBuffer*>* pool = nullptr;
    const std::atomic<bool>* stop = nullptr;
    PelorusConnectionInterface* host = nullptr;
    PelorusFrameCompletionInterface* owner = nullptr;
};

// The parse state of one data connection. Received bytes go straight to their
// place (MirrorReceiveSpace): a header into the fixed header buffer, a video
// or codec payload into the pool buffer it is handed over in, where it is
// decrypted and rewritten in place, and skipped bytes into a scratch area.
struct MirrorParseState {
    MirrorParseState() = default;
    // A pool buffer taken for an unfinished packet goes back to the pool.
    ~MirrorParseState();
    MirrorParseState(const MirrorParseState&) = delete;
    MirrorParseState& operator=(const MirrorParseState&) = delete;

    // Builds the counter-mode cipher of the stream key at the stream IV; false
    // when the cipher cannot be made.
    [[nodiscard]] bool SetKey(const uint8_t aesKey[16], const uint8_t iv[16]);

    // Header: into `header`. Payload: into `target`. Skip: into `scratch`.
    enum class Phase { Header, Payload, Skip } phase = Phase::Header;
    size_t needed = kMirrorHeaderSize; // bytes still to come in this phase
    uint8_t header[kMirrorHeaderSize] = {};
    size_t headerLength = 0;
    PelorusFrameBuffer* target = nullptr; // from the pool while its payload arrives
    // A free pool buffer a receive at a packet start reads into behind the
    // header, so header and payload come in one receive.
    PelorusFrameBuffer* spare = nullptr;
    size_t payloadSize = 0;               // bytes of the payload kept in `target`
    size_t payloadLength = 0;             // of which arrived so far
    size_t skipAfter = 0;                 // payload bytes past what is kept
    uint64_t timeMs = 0;
    bool error = false;
    bool encrypted = true;
    AesCtrState* ctr = nullptr; // owned
    MirrorHandOver out;
    uint8_t scratch[16384] = {};
};

// Where the next received bytes go and how many fit there (at least one).
uint8_t* MirrorReceiveSpace(MirrorParseState& state, size_t* room);
// Parses `length` bytes just written at MirrorReceiveSpace; 0 (also after a
// logged error that only set the error flag), -1 when the data connection must
// be closed. May wait for a free pool buffer once a header is complete.
int MirrorBytesReceived(MirrorParseState& state, size_t length);
// One receive from the data connection into place, then its parse: the bytes
// received, 0 when the sender closed, -1 on a receive error or when the
// connection must be closed.
ssize_t ReceiveMirrorData(int socket, MirrorParseState& state);

// Packet time of a 32.32 fixed-point seconds value, in milliseconds, without
// overflowing 64 bits.
uint64_t NtpToMilliseconds(uint64_t ntp);

// Consumes all bytes (copied to where MirrorReceiveSpace says); 0 (also after a
// logged error that only set the error flag), -1 when the data connection must
// be closed.
int DecryptData(const uint8_t* bytes, size_t length, MirrorParseState& state);

// Thread routine; `argument` is the socket's PelorusStreamState.
int MirroringStreamThread(void* argument);

} // namespace orvanti::pelorus::sdk

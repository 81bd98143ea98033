// The mirroring stream receiver: one thread per mirroring set-up owns the TCP
// data connection, and DecryptData turns whatever bytes each receive returns
// into packets (128-byte header, payload), decrypts the video payloads with one
// AES-128-CTR keystream over the whole connection, rewrites length-prefixed NAL
// units to start codes and hands access units and parameter sets to the host.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "libs/airplay/public/PelorusInterface.h"
#include "libs/runtime/blockingframequeue.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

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

struct MirrorParseState {
    MirrorParseState() = default;
    ~MirrorParseState();
    MirrorParseState(const MirrorParseState&) = delete;
    MirrorParseState& operator=(const MirrorParseState&) = delete;

    // Builds the counter-mode cipher of the stream key at the stream IV; false
    // when the cipher cannot be made.
    [[nodiscard]] bool SetKey(const uint8_t aesKey[16], const uint8_t iv[16]);

    enum class Phase { Header, Payload } phase = Phase::Header;
    size_t needed = kMirrorHeaderSize;
    uint8_t header[kMirrorHeaderSize] = {};
    size_t headerLength = 0;
    std::vector<uint8_t> payload;
    uint64_t timeMs = 0;
    bool error = false;
    bool encrypted = true;
    EVP_CIPHER_CTX* ctr = nullptr; // owned
    MirrorHandOver out;
};

// Packet time of a 32.32 fixed-point seconds value, in milliseconds, without
// overflowing 64 bits.
uint64_t NtpToMilliseconds(uint64_t ntp);

// Consumes all bytes; 0 (also after a logged error that only set the error
// flag), -1 when the data connection must be closed.
int DecryptData(const uint8_t* bytes, size_t length, MirrorParseState& state);

// Thread routine; `argument` is the socket's PelorusStreamState.
int MirroringStreamThread(void* argument);

} // namespace orvanti::pelorus::sdk

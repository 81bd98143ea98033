// The control connection's one send routine and its AES-128-GCM frames:
// 4-byte big-endian plain length (also the additional data), cipher text,
// 16-byte tag. Each direction's 16-byte IV is a counter advanced before every
// frame, so the first frame of a direction uses the supplied IV plus one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace orvanti::pelorus::sdk {

constexpr size_t kControlFrameOverhead = 20;
// Frames announcing more plain text than this cannot be a request we accept.
constexpr uint32_t kMaxControlFramePlain = 16 * 1024 * 1024 + 64 * 1024;

enum class ControlFrameResult {
    NeedMore, // no whole frame yet; nothing consumed, the IV untouched
    Plain,    // `plain` holds the frame's text
    Dropped,  // the frame did not decrypt; its bytes are consumed
    Corrupt,  // the length cannot be a frame: the stream cannot be resynchronised
};

// Decodes the first frame of data[0, length). On Plain and Dropped *consumed is
// the frame's size and the IV has advanced by one.
[[nodiscard]] ControlFrameResult DecodeControlFrame(const uint8_t* data, size_t length, const uint8_t key[16],
                                                    uint8_t iv[16], std::string& plain, size_t* consumed);

// Builds one frame of `plain` into `frame`, advancing `iv`; false when
// encryption fails (nothing built, the IV as it was, so the peer stays in step).
[[nodiscard]] bool EncodeControlFrame(const uint8_t* plain, size_t length, const uint8_t key[16], uint8_t iv[16],
                                      std::string& frame);

// Sends `length` bytes on `socket`, as one frame when `encrypted`, under the
// socket's own write lock (so its write IV is never used twice and a slow peer
// holds up only its own socket). The whole message has one deadline (4 s).
// Returns `length` when every byte went out; -1 when the send or the
// encryption failed or timed out.
int SendControlMessage(std::mutex& writeLock, int length, bool encrypted, const uint8_t writeKey[16],
                       uint8_t writeIv[16], int socket, const void* plain);

} // namespace orvanti::pelorus::sdk

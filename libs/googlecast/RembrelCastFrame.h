// Cast messages on the channel's byte stream: each one a serialised
// cast_channel::CastMessage behind its 4-byte big-endian length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/googlecast/cast_channel.pb.h"

namespace orvanti::rembrel::sdk {

// The one way every outgoing message is made.
cast_channel::CastMessage BuildCastMessage(const std::string& nameSpace, const std::string& payload,
                                           const std::string& sourceId, const std::string& destinationId,
                                           bool binary);

// The frame of `message`: its length prefix and its bytes, for one write.
std::string FrameCastMessage(const cast_channel::CastMessage& message);

// Cuts a byte stream into message bodies. Note that the stream may split a
// length prefix or a body anywhere (TLS records do): bytes are kept until the
// frame is whole. A prefix of 0 or a negative one (as a signed 32-bit value)
// is skipped; one above kMaxFrameBytes ends the stream.
class CastFrameReader {
public:
    static constexpr size_t kInitialBufferBytes = 8192;
    static constexpr size_t kMaxFrameBytes = 65536;

    enum class Result { kNeedMore, kFrame, kTooLong };

    // Takes up to `length` bytes; *used says how many were taken. kFrame: a
    // whole body is in Frame() until the next call; kTooLong: the stream is
    // unusable from here on.
    [[nodiscard]] Result Feed(const uint8_t* bytes, size_t length, size_t* used);
    const std::vector<uint8_t>& Frame() const { return body_; }

private:
    uint8_t prefix_[4] = {};
    size_t prefixBytes_ = 0;
    size_t expected_ = 0;
    bool failed_ = false;
    bool haveFrame_ = false;
    std::vector<uint8_t> body_; // grows from kInitialBufferBytes up to the bound
};

} // namespace orvanti::rembrel::sdk

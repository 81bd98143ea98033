/*
 * Builds Cast messages, turns them into length-prefixed frames and cuts a received byte stream
 * back into bodies. CastFrameReader first collects four prefix bytes, then the body they announce,
 * and keeps its position between calls. The caller goes on feeding from *used until it gets
 * kNeedMore.
 */
#include "libs/googlecast/RembrelCastFrame.h"

#include <algorithm>

namespace orvanti::rembrel::sdk {

cast_channel::CastMessage BuildCastMessage(const std::string& nameSpace, const std::string& payload,
                                           const std::string& sourceId, const std::string& destinationId,
                                           bool binary)
{
    cast_channel::CastMessage message;
    message.set_protocol_version(cast_channel::CastMessage::CASTV2_1_0);
    message.set_source_id(sourceId);
    message.set_destination_id(destinationId);
    message.set_namespace_(nameSpace);
    if (binary) {
        message.set_payload_type(cast_channel::CastMessage::BINARY);
        message.set_payload_binary(payload);
    } else {
        message.set_payload_type(cast_channel::CastMessage::STRING);
        message.set_payload_utf8(payload);
    }
    return message;
}

std::string FrameCastMessage(const cast_channel::CastMessage& message)
{
    const size_t size = message.ByteSizeLong();
    std::string frame(4 + size, '\0');
    // The length counts the body without the prefix: a message of 300 bytes starts with 00 00 01
    // 2C.
    frame[0] = static_cast<char>((size >> 24) & 0xFF);
    frame[1] = static_cast<char>((size >> 16) & 0xFF);
    frame[2] = static_cast<char>((size >> 8) & 0xFF);
    frame[3] = static_cast<char>(size & 0xFF);
    // The partial form skips the check for required fields, so a message that lacks one is still
    // written.
    message.SerializePartialToArray(&frame[4], static_cast<int>(size));
    return frame;
}

CastFrameReader::Result CastFrameReader::Feed(const uint8_t* bytes, size_t length, size_t* used)
{
    *used = 0;
    if (failed_)
        return Result::kTooLong;
    // The finished body was left in place for Frame(); it is dropped only when the next call
    // begins.
    if (haveFrame_) {
        haveFrame_ = false;
        body_.clear();
    }
    while (*used < length) {
        if (prefixBytes_ < 4) {
            prefix_[prefixBytes_++] = bytes[(*used)++];
            if (prefixBytes_ < 4)
                continue;
            const uint32_t n = (uint32_t(prefix_[0]) << 24) | (uint32_t(prefix_[1]) << 16)
                               | (uint32_t(prefix_[2]) << 8) | uint32_t(prefix_[3]);
            // Only these four bytes are skipped; the next four are read as a new prefix.
            if (n == 0 || static_cast<int32_t>(n) < 0) {
                prefixBytes_ = 0;
                continue;
            }
            if (n > kMaxFrameBytes) {
                // The flag is not reset, because without a usable length the start of the next
                // frame is unknown.
                failed_ = true;
                return Result::kTooLong;
            }
            expected_ = n;
            body_.clear();
            body_.reserve(std::max(kInitialBufferBytes, expected_));
            continue;
        }
        // Takes no more than this body still lacks, so bytes of a following frame stay with the
        // caller. Given 10 bytes that begin with 00 00 00 02, the call returns kFrame with *used
        // at 6.
        const size_t take = std::min(length - *used, expected_ - body_.size());
        body_.insert(body_.end(), bytes + *used, bytes + *used + take);
        *used += take;
        if (body_.size() == expected_) {
            prefixBytes_ = 0;
            haveFrame_ = true;
            return Result::kFrame;
        }
    }
    return Result::kNeedMore;
}

} // namespace orvanti::rembrel::sdk

/*
 * Parses one length-prefixed binary message from the front of a byte buffer into a command and its
 * optional TLV fields. The header is checked first, then each TLV is bounded by the stated message
 * size, not by the buffer, so bytes of a following message are left alone. Names go through the
 * UTF-16LE converter.
 */
#include "libs/miracast/TolvaneMiceMessage.h"

namespace orvanti::tolvane::sdk {

namespace {

constexpr uint8_t kTlvFriendlyName = 0x00;
constexpr uint8_t kTlvSourceId = 0x01;
constexpr uint8_t kTlvRtspPort = 0x02;

uint16_t ReadBigEndian16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

} // namespace

std::wstring TolvaneUtf16LeToWide(const uint8_t* data, size_t size)
{
    std::wstring text;
    for (size_t i = 0; i + 1 < size; i += 2) {
        uint32_t unit = static_cast<uint32_t>(data[i] | data[i + 1] << 8);
        // A surrogate pair becomes one character: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
        // 0x1F600. A half without its partner becomes U+FFFD below.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
            const uint32_t low = static_cast<uint32_t>(data[i + 2] | data[i + 3] << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                text.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF)
            unit = 0xFFFD;
        // Sources may send the terminating NUL inside the value.
        if (unit == 0)
            break;
        text.push_back(static_cast<wchar_t>(unit));
    }
    return text;
}

// Returns the bytes used, 0 when more must arrive first, or -1 with the error set. For 00 09 01 01
// 02 00 02 1C 44 the total is 9, the command 1 and the port 0x1C44 = 7236.
int TolvaneReadMiceMessage(const uint8_t* data, size_t size, TolvaneMiceMessage* message, std::string* error)
{
    if (size < 2)
        return 0;
    const size_t total = ReadBigEndian16(data);
    if (total < 4) {
        *error = "message size " + std::to_string(total) + " below 4";
        return -1;
    }
    if (size < total)
        return 0;
    if (data[2] != 1) {
        *error = "version " + std::to_string(data[2]);
        return -1;
    }
    *message = TolvaneMiceMessage{};
    message->command = data[3];
    size_t at = 4;
    while (at < total) {
        if (total - at < 3) {
            *error = "TLV header runs past the message";
            return -1;
        }
        const uint8_t type = data[at];
        const size_t length = ReadBigEndian16(data + at + 1);
        at += 3;
        // Compared with what remains after the TLV header, so the value reads below stay inside
        // the message.
        if (length > total - at) {
            *error = "TLV " + std::to_string(type) + " runs past the message";
            return -1;
        }
        if (type == kTlvFriendlyName) {
            message->hasFriendlyName = true;
            message->friendlyName = TolvaneUtf16LeToWide(data + at, length);
        } else if (type == kTlvSourceId && length == sizeof message->sourceId) {
            message->hasSourceId = true;
            std::memcpy(message->sourceId, data + at, length);
        } else if (type == kTlvRtspPort && length == 2) {
            message->hasRtspPort = true;
            message->rtspPort = ReadBigEndian16(data + at);
        }
        // Unknown types and values of an unexpected length are stepped over, not rejected.
        at += length;
    }
    return static_cast<int>(total);
}

} // namespace orvanti::tolvane::sdk

/*
 * Decides from the first bytes of a compressed picture, without decoding it, whether it is a key
 * frame. isKeyFrame() picks the test for the codec, and for H.264 also the framing, by looking for
 * a leading start code. Each test checks the size before it reads, and data that is cut short
 * counts as no key frame.
 */
#include "platform/mediaflux/keyframe.h"

namespace mediaflux {

namespace {

constexpr uint8_t kH264IdrSlice = 5;

bool isIdr(uint8_t nalHeader)
{
    return (nalHeader & 0x1f) == kH264IdrSlice;
}

bool annexBHasIdr(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            // For 00 00 00 01 65 the match is at i = 1 and the header is 0x65, whose low five bits
            // are 5: an IDR slice.
            if (isIdr(data[i + 3]))
                return true;
            i += 2;
        }
    }
    return false;
}

bool lengthPrefixedHasIdr(const uint8_t* data, size_t size)
{
    size_t at = 0;
    // Needs four length bytes and a header byte. `at` never passes `size`, because the length is
    // checked below, so the unsigned subtraction cannot wrap.
    while (size - at >= 5) {
        const size_t length = (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8)
            | size_t(data[at + 3]);
        at += 4;
        if (length == 0 || length > size - at)
            return false;
        if (isIdr(data[at]))
            return true;
        at += length;
    }
    return false;
}

bool startsWithStartCode(const uint8_t* data, size_t size)
{
    return (size >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
        || (size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1);
}

// The frame type of a VP9 uncompressed header: marker, profile, then
// show_existing_frame and frame_type (0 for a key frame).
bool vp9IsKey(const uint8_t* data, size_t size)
{
    if (size < 1 || (data[0] >> 6) != 0x2)
        return false;
    int bit = 2;
    // Reads bits from the highest down and gives -1 past the end, which matches neither 0 nor 1.
    auto next = [&]() -> int {
        const int byte = bit / 8;
        if (size_t(byte) >= size)
            return -1;
        const int value = (data[byte] >> (7 - bit % 8)) & 1;
        ++bit;
        return value;
    };
    const int low = next();
    const int high = next();
    if (low < 0 || high < 0)
        return false;
    // Profile 3 has one more bit here, which must be 0.
    if (low + (high << 1) == 3 && next() != 0)
        return false;
    const int showExisting = next();
    if (showExisting != 0)
        return false;
    // 0x82 (1000 0010) gets here with a 0 and is a key frame; 0x86 (1000 0110) has a 1 and is not.
    return next() == 0;
}

} // namespace

bool isKeyFrame(VideoCodec codec, const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return false;
    switch (codec) {
    case VIDEO_CODEC_H264:
        return startsWithStartCode(data, size) ? annexBHasIdr(data, size) : lengthPrefixedHasIdr(data, size);
    case VIDEO_CODEC_VP8:
        // The frame tag's lowest bit is 0 for a key frame, which carries its start code at bytes 3..5.
        return size >= 10 && (data[0] & 1) == 0 && data[3] == 0x9d && data[4] == 0x01 && data[5] == 0x2a;
    case VIDEO_CODEC_VP9:
        return vp9IsKey(data, size);
    default:
        return false;
    }
}

} // namespace mediaflux

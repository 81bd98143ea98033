// The key-frame check of the decoder queue against arbitrary compressed
// pictures of each codec: it must never read past the bytes given.
#include "platform/mediaflux/keyframe.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so any read past the end is caught by the sanitizer.
    std::vector<uint8_t> bytes(data, data + size);
    for (mediaflux::VideoCodec codec : {mediaflux::VIDEO_CODEC_H264, mediaflux::VIDEO_CODEC_VP8,
                                        mediaflux::VIDEO_CODEC_VP9, mediaflux::VIDEO_CODEC_OTHER})
        mediaflux::isKeyFrame(codec, bytes.data(), bytes.size());
    return 0;
}

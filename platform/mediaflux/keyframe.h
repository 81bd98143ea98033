#pragma once

#include "platform/mediaflux/videoframe.h"

#include <cstddef>
#include <cstdint>

namespace mediaflux {

// Whether a compressed picture starts a new chain that decodes without the
// pictures before it: an H.264 access unit holding an IDR slice (Annex B
// start codes or 4-byte length prefixes), a VP8 or VP9 key frame. Reads only
// the bytes given; anything it cannot read is not a key frame.
bool isKeyFrame(VideoCodec codec, const uint8_t* data, size_t size);

} // namespace mediaflux

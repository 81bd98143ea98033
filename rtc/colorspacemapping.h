#pragma once

#include "rtc/videoframe.h"

namespace qvrtc {

// The colour description of a decoded stream from libavcodec's values: code
// points a frame's colour space cannot express become "unspecified" (2).
ColorSpace colorSpaceFromCodec(int primaries, int transfer, int matrix, int avRange);

} // namespace qvrtc

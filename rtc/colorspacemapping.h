#pragma once

#include "platform/mediaflux/videoframe.h"
#include "rtc/videoframe.h"

#include <optional>

namespace qvrtc {

// The colour description of a decoded stream from libavcodec's values: code
// points a frame's colour space cannot express become "unspecified" (2).
ColorSpace colorSpaceFromCodec(int primaries, int transfer, int matrix, int avRange);

// The matrix and range the view converts with, as far as `space` states them.
mediaflux::ColorMatrix statedMatrix(const std::optional<ColorSpace>& space);
mediaflux::ColorRange statedRange(const std::optional<ColorSpace>& space);

// `picture` with the matrix and range that `space` states in place of its own
// tags: the same frame where nothing changes, else a new frame over its planes.
std::shared_ptr<mediaflux::VideoDataFrame> withStatedColours(std::shared_ptr<mediaflux::VideoDataFrame> picture,
                                                             const std::optional<ColorSpace>& space);

} // namespace qvrtc

/*
 * Translates colour descriptions between libavcodec's numbers, the stream's ColorSpace and the
 * tags on decoded pictures. Codec values are first reduced to known code points, then statedMatrix
 * and statedRange pick out what the view can use. withStatedColours applies those two results to a
 * picture and leaves a tag alone where the stream states nothing.
 */
#include "rtc/colorspacemapping.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace qvrtc {

namespace {

constexpr int kUnspecified = 2;

// H.273 matrix code points that name a matrix the view converts with.
constexpr int kMatrixBt709 = 1;
constexpr int kMatrixBt470bg = 5;
constexpr int kMatrixSmpte170m = 6;

// The gaps in these three tests are deliberate: 2 already means unspecified, and 3 is reserved.
// Primaries 9 pass, while 13 fails and is stored as 2.
bool knownPrimaries(int v) { return v == 1 || (v >= 4 && v <= 12) || v == 22; }
bool knownTransfer(int v) { return v == 1 || (v >= 4 && v <= 18); }
bool knownMatrix(int v) { return v == 0 || v == 1 || (v >= 4 && v <= 11); }

} // namespace

ColorSpace colorSpaceFromCodec(int primaries, int transfer, int matrix, int avRange)
{
    ColorSpace space;
    space.primaries = knownPrimaries(primaries) ? primaries : kUnspecified;
    space.transfer = knownTransfer(transfer) ? transfer : kUnspecified;
    space.matrix = knownMatrix(matrix) ? matrix : kUnspecified;
    switch (avRange) {
    case AVCOL_RANGE_MPEG:
        space.range = ColorSpace::Range::kLimited;
        break;
    case AVCOL_RANGE_JPEG:
        space.range = ColorSpace::Range::kFull;
        break;
    // Any other value, the unspecified range included, becomes kInvalid, which statedRange later
    // reports as unspecified.
    default:
        space.range = ColorSpace::Range::kInvalid;
    }
    return space;
}

mediaflux::ColorMatrix statedMatrix(const std::optional<ColorSpace>& space)
{
    if (space && space->matrix == kMatrixBt709)
        return mediaflux::COLOR_MATRIX_BT709;
    // Code points 5 and 6 share the BT.601 coefficients, so both map to one matrix.
    if (space && (space->matrix == kMatrixBt470bg || space->matrix == kMatrixSmpte170m))
        return mediaflux::COLOR_MATRIX_BT601;
    return mediaflux::COLOR_MATRIX_UNSPECIFIED;
}

mediaflux::ColorRange statedRange(const std::optional<ColorSpace>& space)
{
    if (space && space->range == ColorSpace::Range::kLimited)
        return mediaflux::COLOR_RANGE_LIMITED;
    if (space && space->range == ColorSpace::Range::kFull)
        return mediaflux::COLOR_RANGE_FULL;
    return mediaflux::COLOR_RANGE_UNSPECIFIED;
}

std::shared_ptr<mediaflux::VideoDataFrame> withStatedColours(std::shared_ptr<mediaflux::VideoDataFrame> picture,
                                                             const std::optional<ColorSpace>& space)
{
    if (!picture)
        return picture;
    const mediaflux::ColorMatrix matrix = statedMatrix(space);
    const mediaflux::ColorRange range = statedRange(space);
    // Matrix and range fall back separately: a stream that states only full range changes the
    // range and keeps the picture's own matrix.
    const mediaflux::ColorMatrix newMatrix = matrix == mediaflux::COLOR_MATRIX_UNSPECIFIED ? picture->colorMatrix : matrix;
    const mediaflux::ColorRange newRange = range == mediaflux::COLOR_RANGE_UNSPECIFIED ? picture->colorRange : range;
    if (newMatrix == picture->colorMatrix && newRange == picture->colorRange)
        return picture;
    // The decoder's frame may be shared already: its tags are not rewritten.
    auto retagged = std::make_shared<mediaflux::VideoDataFrame>(
        picture->plane(0), picture->plane(1), picture->plane(2), picture->planeStride(0), picture->planeStride(1),
        picture->planeStride(2), picture->width, picture->height, picture->colorFormat, picture->timestamp, picture);
    // If no valid frame can be built over the planes, the picture goes on with its old tags
    // instead of being lost.
    if (!retagged->isValid())
        return picture;
    // Rotation is not among the constructor's arguments, so it has to be carried over by hand.
    retagged->rotation = picture->rotation;
    retagged->colorMatrix = newMatrix;
    retagged->colorRange = newRange;
    return retagged;
}

} // namespace qvrtc

#include "rtc/colorspacemapping.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace qvrtc {

namespace {

constexpr int kUnspecified = 2;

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
    default:
        space.range = ColorSpace::Range::kInvalid;
    }
    return space;
}

} // namespace qvrtc

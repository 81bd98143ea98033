/*
 * Works out the size a desktop picture is sent at and scales its ARGB pixels to that size with
 * libyuv.
 */
#include "rtc/desktopscale.h"

#include <libyuv.h>

#include <algorithm>

namespace qvrtc {

QSize scaledDesktopSize(const QSize& picture, const QSize& maximum)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    // The smaller ratio keeps the proportions, and 1.0 prevents enlarging: 3840x2160 within
    // 1920x1200 gives 0.5, so 1920x1080. Truncation can turn a very thin side into 0, which
    // callers must check.
    const float scale = std::min({float(maximum.width()) / float(picture.width()),
                                  float(maximum.height()) / float(picture.height()), 1.0f});
    return QSize(int(float(picture.width()) * scale), int(float(picture.height()) * scale));
}

void scaleDesktopPicture(const std::uint8_t* source, int sourceStride, const QSize& from, std::uint8_t* target,
                         int targetStride, const QSize& to)
{
    libyuv::ARGBScale(source, sourceStride, from.width(), from.height(), target, targetStride, to.width(), to.height(),
                      libyuv::kFilterBilinear);
}

} // namespace qvrtc

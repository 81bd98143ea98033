#include "rtc/desktopscale.h"

#include <algorithm>

namespace qvrtc {

QSize scaledDesktopSize(const QSize& picture, const QSize& maximum)
{
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    const float scale = std::min({float(maximum.width()) / float(picture.width()),
                                  float(maximum.height()) / float(picture.height()), 1.0f});
    return QSize(int(float(picture.width()) * scale), int(float(picture.height()) * scale));
}

} // namespace qvrtc

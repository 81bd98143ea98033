#pragma once

#include <QSize>

namespace qvrtc {

// The size a screen picture is sent at: scaled down to fit `maximum`, keeping
// its aspect ratio, never scaled up; each side truncated.
QSize scaledDesktopSize(const QSize& picture, const QSize& maximum);

} // namespace qvrtc

#pragma once

#include <QSize>

#include <cstdint>

namespace qvrtc {

// The size a screen picture is sent at: scaled down to fit `maximum`, keeping
// its aspect ratio, never scaled up; each side truncated.
QSize scaledDesktopSize(const QSize& picture, const QSize& maximum);

// Bilinear scale of packed 32-bit pixels from `from` to `to`.
void scaleDesktopPicture(const std::uint8_t* source, int sourceStride, const QSize& from, std::uint8_t* target,
                         int targetStride, const QSize& to);

} // namespace qvrtc

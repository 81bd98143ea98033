#pragma once

#include "rtc/videocodecfactory.h"

#include <QSize>

namespace qvrtc {
// The fixed video bitrate of outgoing streams: 0.13 bit per pixel of the
// largest desktop picture at the engine's frame rate, rounded up.
int videoBitrateKbps(const QSize& maxDesktopSize, int maxFps);
} // namespace qvrtc

// The software encoders, as GStreamer elements at a fixed bitrate: OpenH264
// for H.264, libvpx in real-time mode for VP8. Names are compared without
// regard to case.
class BuiltinVideoEncoderFactory : public qvrtc::VideoEncoderFactory {
public:
    explicit BuiltinVideoEncoderFactory(int bitrateKbps);

    std::vector<qvrtc::SdpVideoFormat> GetSupportedFormats() const override;
    QString CreateVideoEncoder(const qvrtc::SdpVideoFormat& format) override;

private:
    const int m_bitrateKbps;
};

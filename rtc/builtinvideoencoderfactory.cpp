/*
 * Computes a fixed bitrate and describes encoders as GStreamer pipeline text, an encoder followed
 * by its RTP payloader, rather than creating encoder objects. CreateVideoEncoder accepts only
 * formats that match the list from GetSupportedFormats.
 */
#include "rtc/builtinvideoencoderfactory.h"

#include <QDebug>

#include <cmath>
#include <cstdint>

using namespace qvrtc;

namespace qvrtc {

int videoBitrateKbps(const QSize& maxDesktopSize, int maxFps)
{
    const int32_t pixelsPerSecond = maxDesktopSize.width() * maxDesktopSize.height() * maxFps;
    // For 1920x1080 at 30 frames, 62208000 pixels per second * 0.13 / 1000 is 8087.04, which
    // becomes 8088.
    return static_cast<int>(std::ceil(pixelsPerSecond * 0.13 / 1000));
}

} // namespace qvrtc

BuiltinVideoEncoderFactory::BuiltinVideoEncoderFactory(int bitrateKbps)
    : m_bitrateKbps(bitrateKbps)
{
}

std::vector<SdpVideoFormat> BuiltinVideoEncoderFactory::GetSupportedFormats() const
{
    const std::vector<QString> modes{QStringLiteral("L1T1"), QStringLiteral("L1T2"), QStringLiteral("L1T3")};
    std::vector<SdpVideoFormat> formats{SdpVideoFormat(QStringLiteral("VP8"), {}, modes)};
    for (SdpVideoFormat& format : supportedH264Formats()) {
        format.scalabilityModes = modes;
        formats.push_back(std::move(format));
    }
    return formats;
}

QString BuiltinVideoEncoderFactory::CreateVideoEncoder(const SdpVideoFormat& format)
{
    if (!isFormatSupported(GetSupportedFormats(), format)) {
        qDebug() << Q_FUNC_INFO << "Unable to create encoder with unsupported format";
        // An empty string tells the caller that there is no encoder.
        return {};
    }
    // Both encoder elements take bits per second, while the member holds kilobits.
    const int bitsPerSecond = m_bitrateKbps * 1000;
    if (format.name.compare(QStringLiteral("VP8"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("vp8enc deadline=1 end-usage=cbr target-bitrate=%1 ! rtpvp8pay").arg(bitsPerSecond);
    }
    if (format.name.compare(QStringLiteral("H264"), Qt::CaseInsensitive) == 0) {
        // A config-interval of -1 repeats the parameter sets with every IDR frame, so a receiver
        // that joins late can start decoding there.
        return QStringLiteral("openh264enc rate-control=bitrate bitrate=%1 usage-type=screen ! "
                              "rtph264pay config-interval=-1 aggregate-mode=zero-latency")
            .arg(bitsPerSecond);
    }
    return {};
}

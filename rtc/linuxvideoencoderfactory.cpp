/*
 * Passes the encoder queries straight to the builtin factory, which is created with the given
 * bitrate and owned here; the one addition is a debug line naming the format when an encoder is
 * requested.
 */
#include "rtc/linuxvideoencoderfactory.h"

#include <QDebug>

namespace qvrtc {

LinuxVideoEncoderFactory::LinuxVideoEncoderFactory(int bitrateKbps)
    : m_builtin(std::make_unique<BuiltinVideoEncoderFactory>(bitrateKbps))
{
}

std::vector<SdpVideoFormat> LinuxVideoEncoderFactory::GetSupportedFormats() const
{
    return m_builtin->GetSupportedFormats();
}

bool LinuxVideoEncoderFactory::QueryCodecSupport(const SdpVideoFormat& format, bool referenceScaling) const
{
    return m_builtin->QueryCodecSupport(format, referenceScaling);
}

QString LinuxVideoEncoderFactory::CreateVideoEncoder(const SdpVideoFormat& format)
{
    qDebug() << format.name;
    return m_builtin->CreateVideoEncoder(format);
}

} // namespace qvrtc

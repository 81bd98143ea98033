#include "rtc/audiocodecfactory.h"

namespace qvrtc {

namespace {

SdpAudioFormat opus()
{
    return {QStringLiteral("opus"), 48000, 2, {{"minptime", "10"}, {"useinbandfec", "1"}}};
}

bool isOpus(const SdpAudioFormat& format)
{
    return format.name.compare(QStringLiteral("opus"), Qt::CaseInsensitive) == 0 && format.clockRate == 48000
        && format.channels == 2;
}

} // namespace

std::vector<SdpAudioFormat> AudioDecoderFactory::GetSupportedDecoders() const
{
    return {opus()};
}

QString AudioDecoderFactory::MakeAudioDecoder(const SdpAudioFormat& format) const
{
    return isOpus(format) ? QStringLiteral("rtpopusdepay ! opusdec") : QString();
}

std::vector<SdpAudioFormat> AudioEncoderFactory::GetSupportedEncoders() const
{
    return {opus()};
}

QString AudioEncoderFactory::MakeAudioEncoder(const SdpAudioFormat& format) const
{
    // Without encoding-params the SDP reads "OPUS/48000", which browsers refuse.
    // A capsfilter element, not bare caps: the description may end the chain.
    return isOpus(format)
        ? QStringLiteral("opusenc ! rtpopuspay ! capsfilter caps=\"application/x-rtp,encoding-params=(string)2\"")
        : QString();
}

} // namespace qvrtc

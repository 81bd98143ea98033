/*
 * Lists the formats the software decoders take, VP8 first and then the shared H.264 list, and
 * creates a decoder only for a format that passes the check against that same list.
 */
#include "rtc/builtinvideodecoderfactory.h"

#include "rtc/h264ffmpegdecoderimpl.h"
#include "rtc/libvpxvp8decoder.h"

#include <QDebug>

using namespace qvrtc;

std::vector<SdpVideoFormat> BuiltinVideoDecoderFactory::GetSupportedFormats() const
{
    std::vector<SdpVideoFormat> formats{SdpVideoFormat(QStringLiteral("VP8"))};
    for (SdpVideoFormat& format : supportedH264Formats())
        formats.push_back(std::move(format));
    return formats;
}

std::unique_ptr<VideoDecoder> BuiltinVideoDecoderFactory::CreateVideoDecoder(const SdpVideoFormat& format)
{
    // The name checks below see only accepted formats. Callers must expect null for the rest.
    if (!isFormatSupported(GetSupportedFormats(), format)) {
        qDebug() << Q_FUNC_INFO << "Unable to create decoder with unsupported format";
        return nullptr;
    }
    if (format.name.compare(QStringLiteral("VP8"), Qt::CaseInsensitive) == 0)
        return std::make_unique<LibvpxVp8Decoder>();
    if (format.name.compare(QStringLiteral("H264"), Qt::CaseInsensitive) == 0)
        return std::make_unique<H264FFmpegDecoderImpl>();
    return nullptr;
}

/*
 * Decides which decoder a negotiated format gets: hardware, software, or both joined in a fallback
 * wrapper. GetSupportedFormats fills the two name lists and CreateVideoDecoder consults them, so
 * the first must have run before the second can produce anything. m_mutex keeps a lookup from
 * meeting half-rebuilt lists.
 */
#include "rtc/linuxvideodecoderfactory.h"

#include "rtc/hardwarevideodecoder.h"
#include "rtc/h264ffmpegdecoderimpl.h"
#include "rtc/videodecodersoftwarefallbackwrapper.h"

#include <QDebug>

namespace qvrtc {

LinuxVideoDecoderFactory::LinuxVideoDecoderFactory()
    : m_builtin(std::make_unique<BuiltinVideoDecoderFactory>())
{
}

bool LinuxVideoDecoderFactory::containsName(const std::vector<SdpVideoFormat>& formats, const QString& name)
{
    for (const SdpVideoFormat& format : formats) {
        if (format.name == name)
            return true;
    }
    return false;
}

std::vector<SdpVideoFormat> LinuxVideoDecoderFactory::GetSupportedFormats() const
{
    QMutexLocker lock(&m_mutex);
    m_softwareFormats.clear();
    m_hardwareFormats.clear();
    bool hasH264 = false;
    for (const SdpVideoFormat& format : m_builtin->GetSupportedFormats()) {
        // Left out of the software list, VP9 gets a bare hardware decoder with no fallback.
        if (format.name == QLatin1String("VP9"))
            continue;
        hasH264 = hasH264 || format.name == QLatin1String("H264");
        m_softwareFormats.push_back(format);
    }
    // H.264 software decoding comes from FFmpeg here, so it is offered even when the builtin
    // factory does not list it.
    if (!hasH264)
        m_softwareFormats.emplace_back(QStringLiteral("H264"));
    std::vector<SdpVideoFormat> result = m_softwareFormats;
    for (const char* name : {"H264", "VP8", "VP9"}) {
        m_hardwareFormats.emplace_back(QString::fromLatin1(name));
        // Hardware entries are appended without removing duplicates, so H264 appears in the result
        // at least twice, software entry first.
        result.push_back(m_hardwareFormats.back());
    }
    for (const SdpVideoFormat& format : result)
        qDebug() << "Supported decoder with format " << format.ToString();
    return result;
}

std::unique_ptr<VideoDecoder> LinuxVideoDecoderFactory::CreateVideoDecoder(const SdpVideoFormat& format)
{
    bool software = false;
    bool hardware = false;
    {
        // The lock covers just the lookups; decoders are built after it is released.
        QMutexLocker lock(&m_mutex);
        software = containsName(m_softwareFormats, format.name);
        hardware = containsName(m_hardwareFormats, format.name);
    }
    std::unique_ptr<VideoDecoder> softwareDecoder;
    if (software) {
        qDebug() << "Creating sw decoder with format " << format.ToString();
        if (format.name == QLatin1String("H264"))
            softwareDecoder = std::make_unique<H264FFmpegDecoderImpl>();
        else
            softwareDecoder = m_builtin->CreateVideoDecoder(format);
    }
    // A format in neither list ends here too, with a null decoder.
    if (!hardware)
        return softwareDecoder;
    qDebug() << "Creating hw decoder with format " << format.ToString();
    auto hardwareDecoder = std::make_unique<HardwareVideoDecoder>(0);
    if (!softwareDecoder)
        return hardwareDecoder;
    return std::make_unique<VideoDecoderSoftwareFallbackWrapper>(std::move(softwareDecoder),
                                                                 std::move(hardwareDecoder));
}

} // namespace qvrtc

/*
 * Hands out audio and video codec factories made by one decoder maker and one encoder maker, and
 * turns a list of video formats into GStreamer caps. Both makers are created in the constructor,
 * where the encoder maker receives a bitrate computed from the largest desktop size and the frame
 * rate. The getters keep nothing of what they return; they only forward to the maker they need.
 */
#include "rtc/codecfactory.h"

#include "rtc/builtinvideoencoderfactory.h"

#include <QDebug>

#include <gst/gst.h>

#include <set>

namespace qvrtc {

CodecFactory::CodecFactory(const QSize& maxDesktopSize, int maxFps)
    : m_decoderFactory(std::make_unique<LinuxDecoderFactory>())
    , m_encoderFactory(std::make_unique<LinuxEncoderFactory>(videoBitrateKbps(maxDesktopSize, maxFps)))
{
}

CodecFactory::~CodecFactory()
{
    if (m_decoderFactory) {
        qDebug() << "Delete m_decoderFactory";
        m_decoderFactory.reset();
    }
    if (m_encoderFactory) {
        qDebug() << "Delete m_encoderFactory";
        m_encoderFactory.reset();
    }
}

std::unique_ptr<VideoDecoderFactory> CodecFactory::videoDecoderFactory()
{
    if (!m_decoderFactory) {
        qDebug() << "Cannot create video decoder factory";
        return nullptr;
    }
    return m_decoderFactory->createVideoDecoderFactory();
}

std::unique_ptr<VideoEncoderFactory> CodecFactory::videoEncoderFactory()
{
    if (!m_encoderFactory) {
        qDebug() << "Cannot create video encoder factory";
        return nullptr;
    }
    return m_encoderFactory->createVideoEncoderFactory();
}

std::shared_ptr<AudioDecoderFactory> CodecFactory::audioDecoderFactory()
{
    if (!m_decoderFactory) {
        qDebug() << "Cannot create audio decoder factory";
        return nullptr;
    }
    return m_decoderFactory->createAudioDecoderFactory();
}

std::shared_ptr<AudioEncoderFactory> CodecFactory::audioEncoderFactory()
{
    if (!m_encoderFactory) {
        qDebug() << "Cannot create audio encoder factory";
        return nullptr;
    }
    return m_encoderFactory->createAudioEncoderFactory();
}

GstCaps* videoCodecPreferences(const std::vector<SdpVideoFormat>& formats)
{
    GstCaps* caps = gst_caps_new_empty();
    std::set<QString> seen;
    for (const SdpVideoFormat& format : formats) {
        // Names are compared in upper case, so the formats VP8, H264, h264 give two structures,
        // VP8 and H264, in the order of first appearance.
        const QString name = format.name.toUpper();
        if (!seen.insert(name).second)
            continue;
        // The temporary UTF-8 string lives until the call returns, which is enough because the
        // structure keeps its own copy.
        GstStructure* structure = gst_structure_new("application/x-rtp", "media", G_TYPE_STRING, "video",
                                                    "encoding-name", G_TYPE_STRING, name.toUtf8().constData(),
                                                    "clock-rate", G_TYPE_INT, 90000, nullptr);
        // The caps take ownership of the structure, so it must not be freed here. An empty format
        // list returns empty caps, not null.
        gst_caps_append_structure(caps, structure);
    }
    return caps;
}

} // namespace qvrtc

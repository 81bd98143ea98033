#pragma once

#include "rtc/decoderfactory.h"

#include <QObject>
#include <QSize>

#include <memory>

struct _GstCaps;

namespace qvrtc {

// The engine's codec policy: the four codec factories that peer connections
// decode and encode with. Each getter makes a new factory for its caller;
// null (with a log line) when the owned maker is gone.
class CodecFactory : public QObject {
    Q_OBJECT
public:
    // The video encoders run at the fixed bitrate for this picture size and rate.
    CodecFactory(const QSize& maxDesktopSize, int maxFps);
    ~CodecFactory() override;

    std::unique_ptr<VideoDecoderFactory> videoDecoderFactory();
    std::unique_ptr<VideoEncoderFactory> videoEncoderFactory();
    std::shared_ptr<AudioDecoderFactory> audioDecoderFactory();
    std::shared_ptr<AudioEncoderFactory> audioEncoderFactory();

private:
    std::unique_ptr<DecoderFactory> m_decoderFactory;
    std::unique_ptr<EncoderFactory> m_encoderFactory;
};

// A transceiver's codec preferences from the decodable formats: each encoding
// once, in their order. Profiles stay open, since every decoder takes any
// 4:2:0 profile of its codec. Caller owns the caps.
_GstCaps* videoCodecPreferences(const std::vector<SdpVideoFormat>& formats);

} // namespace qvrtc

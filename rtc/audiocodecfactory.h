#pragma once

#include <QString>

#include <map>
#include <memory>
#include <vector>

namespace qvrtc {

struct SdpAudioFormat {
    QString name;
    int clockRate = 0;
    int channels = 0;
    std::map<QString, QString> parameters;
};

// Audio is Opus only: browsers offer it, and nothing else is decoded or sent.
// The factories answer with GStreamer element descriptions (gst-launch
// syntax), empty for a format they do not take.
class AudioDecoderFactory {
public:
    std::vector<SdpAudioFormat> GetSupportedDecoders() const;
    QString MakeAudioDecoder(const SdpAudioFormat& format) const;
};

class AudioEncoderFactory {
public:
    std::vector<SdpAudioFormat> GetSupportedEncoders() const;
    QString MakeAudioEncoder(const SdpAudioFormat& format) const;
};

} // namespace qvrtc

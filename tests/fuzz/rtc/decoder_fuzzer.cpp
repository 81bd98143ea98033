// Remote peers' compressed pictures into the engine's software decoders.
// Input: one byte choosing the decoder, then pictures, each as a 16-bit
// big-endian length and that many bytes.
#include "rtc/h264ffmpegdecoderimpl.h"
#include "rtc/libvpxvp8decoder.h"

#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class Discard : public qvrtc::DecodedImageCallback {
public:
    int32_t Decoded(qvrtc::VideoFrame&) override { return 0; }
};

void silence(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler(&silence);
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    std::unique_ptr<qvrtc::VideoDecoder> decoder;
    qvrtc::VideoDecoder::Settings settings;
    settings.maxRenderWidth = 640;
    settings.maxRenderHeight = 480;
    if (data[0] & 1) {
        decoder = std::make_unique<qvrtc::LibvpxVp8Decoder>();
        settings.codecType = qvrtc::kVideoCodecVP8;
    } else {
        decoder = std::make_unique<qvrtc::H264FFmpegDecoderImpl>();
        settings.codecType = qvrtc::kVideoCodecH264;
    }
    Discard discard;
    decoder->RegisterDecodeCompleteCallback(&discard);
    if (!decoder->Configure(settings))
        return 0;
    size_t at = 1;
    uint32_t rtp = 0;
    while (at + 2 <= size) {
        const size_t length = (size_t(data[at]) << 8) | data[at + 1];
        at += 2;
        if (length > size - at)
            break;
        // An exact copy, so a read past the picture is caught.
        std::vector<uint8_t> picture(data + at, data + at + length);
        at += length;
        qvrtc::EncodedImage image;
        image.data = picture.empty() ? nullptr : picture.data();
        image.size = picture.size();
        image.rtpTimestamp = rtp += 3000;
        decoder->Decode(image, false, 0);
    }
    decoder->Flush();
    return 0;
}

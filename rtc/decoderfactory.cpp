/*
 * Creates the codec factories. The base classes return the built-in video factories, and the Linux
 * classes override the video step alone, so audio comes from the same code in both. The video
 * encoder factories receive the bitrate given at construction.
 */
#include "rtc/decoderfactory.h"

#include "rtc/builtinvideodecoderfactory.h"
#include "rtc/builtinvideoencoderfactory.h"
#include "rtc/linuxvideodecoderfactory.h"
#include "rtc/linuxvideoencoderfactory.h"

namespace qvrtc {

std::unique_ptr<VideoDecoderFactory> DecoderFactory::createVideoDecoderFactory()
{
    return std::make_unique<BuiltinVideoDecoderFactory>();
}

std::shared_ptr<AudioDecoderFactory> DecoderFactory::createAudioDecoderFactory()
{
    // Each call makes a new factory; sharing one is up to the caller.
    return std::make_shared<AudioDecoderFactory>();
}

std::unique_ptr<VideoDecoderFactory> LinuxDecoderFactory::createVideoDecoderFactory()
{
    return std::make_unique<LinuxVideoDecoderFactory>();
}

std::unique_ptr<VideoEncoderFactory> EncoderFactory::createVideoEncoderFactory()
{
    return std::make_unique<BuiltinVideoEncoderFactory>(m_videoBitrateKbps);
}

std::shared_ptr<AudioEncoderFactory> EncoderFactory::createAudioEncoderFactory()
{
    return std::make_shared<AudioEncoderFactory>();
}

std::unique_ptr<VideoEncoderFactory> LinuxEncoderFactory::createVideoEncoderFactory()
{
    return std::make_unique<LinuxVideoEncoderFactory>(m_videoBitrateKbps);
}

} // namespace qvrtc

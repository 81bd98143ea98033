/*
 * Declares the points where a caller picks a codec set: it holds a DecoderFactory or
 * EncoderFactory and gets the Linux video factories if the object is of the derived class. Video
 * factories are handed over as unique pointers, audio factories as shared ones.
 */
#pragma once

#include "rtc/audiocodecfactory.h"
#include "rtc/videocodecfactory.h"

#include <memory>

namespace qvrtc {

class DecoderFactory {
public:
    virtual ~DecoderFactory() = default;
    // Owned by the caller; the software decoders alone.
    virtual std::unique_ptr<VideoDecoderFactory> createVideoDecoderFactory();
    virtual std::shared_ptr<AudioDecoderFactory> createAudioDecoderFactory();
};

class LinuxDecoderFactory : public DecoderFactory {
public:
    std::unique_ptr<VideoDecoderFactory> createVideoDecoderFactory() override;
};

class EncoderFactory {
public:
    explicit EncoderFactory(int videoBitrateKbps)
        : m_videoBitrateKbps(videoBitrateKbps)
    {
    }
    virtual ~EncoderFactory() = default;
    // Owned by the caller; the software encoders alone.
    virtual std::unique_ptr<VideoEncoderFactory> createVideoEncoderFactory();
    virtual std::shared_ptr<AudioEncoderFactory> createAudioEncoderFactory();

protected:
    // Fixed for the object's life, so another bitrate takes a new EncoderFactory; video factories
    // already created are not affected.
    const int m_videoBitrateKbps;
};

class LinuxEncoderFactory : public EncoderFactory {
public:
    using EncoderFactory::EncoderFactory;
    std::unique_ptr<VideoEncoderFactory> createVideoEncoderFactory() override;
};

} // namespace qvrtc

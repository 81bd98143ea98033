#pragma once

#include <QByteArray>

namespace qvrtc {

// Takes recorded audio for an outgoing track: 16-bit interleaved stereo at
// 48 kHz in blocks of about 10 ms, on the recorder's streaming thread.
class AudioSinkInterface
{
public:
    virtual ~AudioSinkInterface() = default;
    virtual void OnData(const QByteArray& pcm) = 0;
};

} // namespace qvrtc

// The decoder sink's audio side the adapters share, over a library's own types.
#pragma once

#include "casting/common/hostbuffers.h"
#include "casting/common/pcmplayout.h"

#include <QDebug>

#include <vector>

namespace casting {

// Output of a connection's library audio decoder: PCM played on the
// library's renderer (silence while muted), each played buffer chained back to
// the decoder. `Traits` names the library's types: Interface, Completion,
// FrameBuffer, AudioRenderer, AudioDataType, AudioDescription, NotifyType.
template <class Traits>
class SinkCore : public Traits::Interface, public Traits::Completion {
public:
    using FrameBuffer = typename Traits::FrameBuffer;

    ~SinkCore() override { m_audio.deinit(); }

    void CBInitAudio(bool, typename Traits::AudioDataType, int sample_freq, int channels, int bps,
                     int frame_size) override
    {
        m_audio.init(sample_freq, channels, bps, frame_size);
    }
    void CBDeInitAudio(bool, typename Traits::AudioDataType) override { m_audio.deinit(); }
    int CBAllocateAudio(const typename Traits::AudioDescription description, int count,
                        std::vector<FrameBuffer*>& buffers) override
    {
        return m_audio.allocate(description, count, buffers);
    }
    int CBReceiveAudio(FrameBuffer* buffer, bool) override
    {
        m_audio.play(buffer, this);
        return 0;
    }
    void CBFreeAudio(std::vector<FrameBuffer*>& buffers) override
    {
        qDebug() << Q_FUNC_INFO;
        freeHostBuffers(buffers);
    }
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(typename Traits::NotifyType) override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }

    // Buffers made here have no owner to go back to.
    void VideoFrameComplete(FrameBuffer* buffer) override
    {
        if (buffer && buffer->owner && buffer->owner != this)
            buffer->owner->VideoFrameComplete(buffer);
    }
    void AudioFrameComplete(FrameBuffer* buffer) override { m_audio.complete(buffer); }

    void setMuted(bool muted) { m_audio.setMuted(muted); }
    bool muted() const { return m_audio.muted(); }

private:
    PcmPlayout<typename Traits::AudioRenderer, FrameBuffer, typename Traits::Completion,
               typename Traits::AudioDescription>
        m_audio;
};

} // namespace casting

#pragma once

#include "casting/common/pcmplayout.h"
#include "libs/googlecast/public/RembrelInterface.h"
#include "libs/mediaframework/audiorenderer.h"
#include "platform/mediaflux/videoframe.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace googlecast {

// Output of one sender's library decoders. Video: plain-memory pictures in
// buffers this sink allocates, each copied once into a packed VideoDataFrame
// and emitted, the buffer going straight back. Audio: PCM played on the
// library's renderer (silence while muted), each played buffer chained back
// to the decoder.
//
// The video callbacks come from the video decoder's thread, the audio ones
// from the audio decoder's thread; AudioFrameComplete from the renderer's.
class CustomDecoderImp : public QObject,
                         public orvanti::rembrel::sdk::RembrelConnectionInterface,
                         public orvanti::rembrel::sdk::RembrelFrameCompletionInterface {
    Q_OBJECT
public:
    CustomDecoderImp();
    ~CustomDecoderImp() override;

    // Video data types are not looked at: a de-init may name another type than its init.
    void CBInitVideo(bool isMirror, orvanti::rembrel::sdk::RembrelInterfaceVideoDataType_ type, int width,
                     int height) override;
    void CBInitAudio(bool isMirror, orvanti::rembrel::sdk::RembrelInterfaceAudioDataType_ type, int sample_freq,
                     int channels, int bps, int frame_size) override;
    void CBDeInitVideo(bool isMirror, orvanti::rembrel::sdk::RembrelInterfaceVideoDataType_ type) override;
    void CBDeInitAudio(bool isMirror, orvanti::rembrel::sdk::RembrelInterfaceAudioDataType_ type) override;
    int CBAllocateVideo(const orvanti::rembrel::sdk::CBVideoDataStruct_ description, int count,
                        std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    int CBAllocateAudio(const orvanti::rembrel::sdk::CBAudioDataStruct_ description, int count,
                        std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    int CBReceiveVideo(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer, bool error) override;
    int CBReceiveAudio(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    void CBFreeAudio(std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(orvanti::rembrel::sdk::RembrelIntefaceNotifyType_) override {}
    void CBPasswordRequested() override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }

    void VideoFrameComplete(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer) override;
    void AudioFrameComplete(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer) override;

    void setMuted(bool muted) { m_audio.setMuted(muted); }
    bool muted() const { return m_audio.muted(); }
    // Nothing is emitted after this.
    void stop() { m_stopped = true; }

    // The packed picture of a plain-memory buffer: its display size copied
    // from its pitch; type 8 is YV12 (Y, V, U), every other type NV12. Null
    // when the buffer cannot hold the picture it describes.
    static std::shared_ptr<mediaflux::VideoDataFrame> copyPicture(
        const orvanti::rembrel::sdk::RembrelFrameBuffer& buffer, int capacity);

Q_SIGNALS:
    void decodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);

private:
    void freeSurfaces();

    std::atomic<bool> m_stopped{false};
    casting::PcmPlayout<orvanti::rembrel::sdk::RembrelAudioRenderer, orvanti::rembrel::sdk::RembrelFrameBuffer,
                        orvanti::rembrel::sdk::RembrelFrameCompletionInterface,
                        orvanti::rembrel::sdk::CBAudioDataStruct_>
        m_audio;

    std::mutex m_surfaceMutex;
    std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*> m_surfaces; // made by CBAllocateVideo
    int m_surfaceBytes = 0;                                              // each surface's capacity
};

} // namespace googlecast

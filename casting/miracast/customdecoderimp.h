#pragma once

#include "casting/common/pcmplayout.h"
#include "libs/mediaframework/audiorenderer.h"
#include "libs/miracast/public/TolvaneInterface.h"

#include <string>
#include <vector>

namespace miracast {

// Output of one source's library audio decoder: PCM played on the library's
// renderer (silence while muted), each played buffer chained back to the
// decoder. Video is decoded by the connection itself, so no picture comes here.
class CustomDecoderImp : public orvanti::tolvane::sdk::TolvaneConnectionInterface,
                         public orvanti::tolvane::sdk::TolvaneFrameCompletionInterface {
public:
    CustomDecoderImp() = default;
    ~CustomDecoderImp() override;

    void CBInitVideo(bool, orvanti::tolvane::sdk::TolvaneInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool isMirror, orvanti::tolvane::sdk::TolvaneInterfaceAudioDataType_ type, int sample_freq,
                     int channels, int bps, int frame_size) override;
    void CBDeInitVideo(bool, orvanti::tolvane::sdk::TolvaneInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool isMirror, orvanti::tolvane::sdk::TolvaneInterfaceAudioDataType_ type) override;
    int CBAllocateVideo(const orvanti::tolvane::sdk::CBVideoDataStruct_, int,
                        std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>&) override
    {
        return 0;
    }
    int CBAllocateAudio(const orvanti::tolvane::sdk::CBAudioDataStruct_ description, int count,
                        std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>& buffers) override;
    int CBReceiveVideo(orvanti::tolvane::sdk::TolvaneFrameBuffer* buffer, bool error) override;
    int CBReceiveAudio(orvanti::tolvane::sdk::TolvaneFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>& buffers) override;
    void CBFreeAudio(std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>& buffers) override;
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(orvanti::tolvane::sdk::TolvaneIntefaceNotifyType_) override {}
    std::string CBPasswordRequested() override { return std::string(); }
    double CBGetCurrentPlaybackTime() override { return 0.0; }
    void CBReserved(int32_t, int32_t) override {}

    void VideoFrameComplete(orvanti::tolvane::sdk::TolvaneFrameBuffer* buffer) override;
    void AudioFrameComplete(orvanti::tolvane::sdk::TolvaneFrameBuffer* buffer) override;

    void setMuted(bool muted) { m_audio.setMuted(muted); }
    bool muted() const { return m_audio.muted(); }

private:
    casting::PcmPlayout<orvanti::tolvane::sdk::TolvaneAudioRenderer, orvanti::tolvane::sdk::TolvaneFrameBuffer,
                        orvanti::tolvane::sdk::TolvaneFrameCompletionInterface,
                        orvanti::tolvane::sdk::CBAudioDataStruct_>
        m_audio;
};

} // namespace miracast

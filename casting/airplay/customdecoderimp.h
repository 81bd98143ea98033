#pragma once

#include "casting/airplay/playbackpacing.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/mediaframework/audiorenderer.h"
#include "platform/mediaflux/videoframe.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace airplay {

// Output of one sender's library audio decoder: plays its PCM on the library's
// audio renderer (silence while muted), chains each played buffer back to the
// decoder, and holds the clock that URL playback is paced against.
//
// The connection callbacks come from the audio decoder's thread, which is
// the only one to touch the renderer; AudioFrameComplete comes from the
// renderer's thread. The clock is read and moved from any thread.
class CustomDecoderImp : public QObject,
                         public orvanti::pelorus::sdk::PelorusConnectionInterface,
                         public orvanti::pelorus::sdk::PelorusFrameCompletionInterface {
    Q_OBJECT
public:
    explicit CustomDecoderImp(PlaybackClock& clock = steadyPlaybackClock());
    ~CustomDecoderImp() override;

    void CBInitVideo(bool, orvanti::pelorus::sdk::PelorusInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool isMirror, orvanti::pelorus::sdk::PelorusInterfaceAudioDataType_ type, int sample_freq,
                     int channels, int bps, int frame_size) override;
    void CBDeInitVideo(bool, orvanti::pelorus::sdk::PelorusInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool isMirror, orvanti::pelorus::sdk::PelorusInterfaceAudioDataType_ type) override;
    // No library video decoder writes here: nothing is allocated.
    int CBAllocateVideo(const orvanti::pelorus::sdk::CBVideoDataStruct_, int,
                        std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>&) override
    {
        return 0;
    }
    int CBAllocateAudio(const orvanti::pelorus::sdk::CBAudioDataStruct_ description, int count,
                        std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>& buffers) override;
    int CBReceiveVideo(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer, bool error) override;
    int CBReceiveAudio(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>& buffers) override;
    void CBFreeAudio(std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>& buffers) override;
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(orvanti::pelorus::sdk::PelorusIntefaceNotifyType_) override {}
    void CBPasswordRequested() override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }

    void VideoFrameComplete(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer) override;
    void AudioFrameComplete(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer) override;

    void setMuted(bool muted) { m_muted = muted; }
    bool muted() const { return m_muted; }

    // The playback clock: a picture with media time pts is due at offset + pts.
    std::atomic<bool> clockStarted{false};
    std::atomic<bool> audioStarted{false};
    std::atomic<double> lastAudioTime{0.0};
    double clockOffset() const { return m_clockOffset.load(); }
    void setClockOffset(double offset) { m_clockOffset.store(offset); }
    void addToClockOffset(double seconds);

Q_SIGNALS:
    void decodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);
    // Once, on the decoder's thread, with the first PCM buffer.
    void firstSoundDecoded();

private:
    PlaybackClock& m_clock;
    std::atomic<double> m_clockOffset{0.0};
    std::unique_ptr<orvanti::pelorus::sdk::PelorusAudioRenderer> m_renderer; // decoder thread only
    // Where played PCM buffers go back to: the library's audio decoder.
    std::atomic<orvanti::pelorus::sdk::PelorusFrameCompletionInterface*> m_audioOwner{nullptr};
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_soundDecoded{false};
};

} // namespace airplay

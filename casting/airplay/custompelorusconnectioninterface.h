#pragma once

#include "casting/airplay/airplaytypes.h"
#include "casting/airplay/customdecoderimp.h"
#include "casting/airplay/playbackpacing.h"
#include "casting/common/connectioncore.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/mediaframework/audiodecoder.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"
#include "platform/mediaflux/qvconditionalsync.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace airplay {

class CustomPelorusInterface;

// Signals of a connection that its Client follows.
class QAirConnectionInterface : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void connectionTypeChanged(bool isMirror);
    void videoInitReceived();
    void headerReceived(QByteArray header);
    void frameReceived(QByteArray frame);
    void videoFrameHeaderReceived();
    void videoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation);
    void surfaceRenderingChanged(bool value);
    // airplay::MediaProgress; MediaStarted once.
    void mediaProgress(int progress);
};

// One sender's streams: the library calls it on its own threads to set up and
// tear down video and audio and to hand over frame buffers. Video is decoded
// here (one decoder for the mirrored screen, one for media played from a URL,
// each with its own buffer list); audio goes to the library's decoder, whose
// PCM plays through the decoder sink. Every buffer goes back exactly once.
//
// Owned through a shared pointer by the interface object from the join to the
// drop, which calls stop() first: after it no decoder runs and no signal leaves.
class CustomPelorusConnectionInterface : public QObject, public orvanti::pelorus::sdk::PelorusConnectionInterface {
    Q_OBJECT
public:
    // How long CBInitVideo waits for a decoder to come up.
    static constexpr unsigned long kDecoderInitWaitMs = 5000;

    CustomPelorusConnectionInterface(CustomPelorusInterface* owner, const QString& deviceId, const QString& ip,
                                     const QString& name, const QString& model,
                                     PlaybackClock& clock = steadyPlaybackClock());
    ~CustomPelorusConnectionInterface() override;

    void CBInitVideo(bool isMirror, orvanti::pelorus::sdk::PelorusInterfaceVideoDataType_ type, int width,
                     int height) override;
    void CBInitAudio(bool isMirror, orvanti::pelorus::sdk::PelorusInterfaceAudioDataType_ type, int sample_freq,
                     int channels, int bps, int frame_size) override;
    void CBDeInitVideo(bool isMirror, orvanti::pelorus::sdk::PelorusInterfaceVideoDataType_ type) override;
    void CBDeInitAudio(bool isMirror, orvanti::pelorus::sdk::PelorusInterfaceAudioDataType_ type) override;
    int CBAllocateVideo(const orvanti::pelorus::sdk::CBVideoDataStruct_ description, int count,
                        std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>& buffers) override;
    int CBAllocateAudio(const orvanti::pelorus::sdk::CBAudioDataStruct_ description, int count,
                        std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>& buffers) override;
    int CBReceiveVideo(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer, bool error) override;
    int CBReceiveAudio(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>& buffers) override;
    void CBFreeAudio(std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*>& buffers) override;
    void CBSetVolumeLevel(float volume) override;
    void CBGetVolumeLevel(float* volume) override;
    void CBNotify(orvanti::pelorus::sdk::PelorusIntefaceNotifyType_ type) override;
    // No AirPlay password is used, so there is nothing to answer.
    void CBPasswordRequested() override;
    double CBGetCurrentPlaybackTime() override;

    // Ends the streams: decoders stopped and deleted; nothing is emitted after.
    void stop();

    void setSurfaceItem(QObject* item);
    void setMuted(bool muted);
    bool muted() const { return m_muted; }
    void releaseConnection();
    QString surfaceId() const { return QString(); }
    QString deviceId() const { return m_deviceId; }
    QString name() const { return m_name; }
    QString ip() const { return m_ip; }
    QString model() const { return m_model; }
    bool surfaceRendering() const { return m_surfaceRendering; }
    int connectionType() const { return m_connectionType; }
    bool mediaStarted() const { return m_mediaStarted; }
    QAirConnectionInterface* signalCarrier() { return &m_carrier; }
    CustomDecoderImp& decoderSink() { return m_sink; }

Q_SIGNALS:
    void videoFrameReady(std::shared_ptr<mediaflux::VideoDataFrame> frame);

public Q_SLOTS:
    // On the decoder's thread: holds URL-playback pictures until due.
    void onDecodedVideoFrame(std::shared_ptr<mediaflux::VideoDataFrame> frame);

private:
    enum Kind { Mirror = 0, Playback = 1 };
    static int kindOf(bool isMirror) { return isMirror ? Mirror : Playback; }
    // The kind whose buffer list holds `buffer`; its flag only for a buffer not made here.
    int kindOfBuffer(const orvanti::pelorus::sdk::PelorusFrameBuffer* buffer);
    void giveBack(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer);
    void freeBuffer(orvanti::pelorus::sdk::PelorusFrameBuffer* buffer);
    void freeKind(int kind);
    void destroyDecoder(int kind);
    void waitWhilePaused();
    void resetClock();
    void emitFrame(const std::shared_ptr<mediaflux::VideoDataFrame>& frame);
    void reportMediaStarted();

    CustomPelorusInterface* m_owner;
    QAirConnectionInterface m_carrier;
    const QString m_name;
    const QString m_ip;
    const QString m_deviceId;
    const QString m_model;
    PlaybackClock& m_clock;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_paused{false};
    std::atomic<double> m_pauseStart{0.0};
    std::atomic<bool> m_muted{false};

    // Buffers made by CBAllocateVideo, per kind; freed by their kind's de-init,
    // CBFreeVideo or the destructor, whichever comes first.
    std::mutex m_bufferMutex;
    std::vector<orvanti::pelorus::sdk::PelorusFrameBuffer*> m_videoBuffers[2];
    std::atomic<bool> m_flagDisagreementLogged{false};
    std::atomic<bool> m_firstPictureSeen{false};
    std::atomic<bool> m_mediaStarted{false};

    std::mutex m_videoMutex; // guards the decoders' pointers, not their work
    std::unique_ptr<mediaflux::QTMediafluxVideoDecoder> m_decoders[2];
    std::atomic<bool> m_deInitGuard[2] = {{false}, {false}};
    std::atomic<int> m_destroyingDecoders{0};

    // Declared before the audio decoder, which calls it until it is gone.
    CustomDecoderImp m_sink;

    std::mutex m_surfaceMutex;
    QObject* m_surfaceItem = nullptr; // stored for the user interface; not read here
    mediaflux::QVConditionalSync m_surfaceSync;

    casting::DecoderSlot<orvanti::pelorus::sdk::PelorusAudioDecoder> m_audio;

    std::atomic<int64_t> m_lastPlaybackTimestampUs{0};
    std::atomic<double> m_lastPresentedTime{0.0};
    const bool m_surfaceRendering = false;
    const bool m_hardwareDecoding = false;
    std::atomic<int> m_connectionType{-1};
};

} // namespace airplay

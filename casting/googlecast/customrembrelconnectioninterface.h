#pragma once

#include "casting/googlecast/customdecoderimp.h"
#include "libs/googlecast/public/RembrelInterface.h"
#include "libs/mediaframework/audiodecoder.h"
#include "libs/mediaframework/videodecoder.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace googlecast {

class CustomRembrelInterface;

// Signals of a connection that its Client follows.
class QGoogleConnectionInterface : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void videoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation);
    void surfaceRenderingChanged(bool value);
};

// One Cast sender's streams. The library decodes both: this object only
// creates its video and audio decoders with the decoder sink as their output
// and hands them the library's encoded buffers.
//
// Owned through a shared pointer by the interface object from the join to the
// drop, which calls stop() first: after it no decoder runs and no picture leaves.
class CustomRembrelConnectionInterface : public QObject, public orvanti::rembrel::sdk::RembrelConnectionInterface {
    Q_OBJECT
public:
    CustomRembrelConnectionInterface(CustomRembrelInterface* owner, const std::string& deviceId,
                                     const std::string& ip, const std::wstring& name);
    ~CustomRembrelConnectionInterface() override;

    // De-init data types are not looked at: the library names 0 and 15 whatever it set up.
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
    void CBSetVolumeLevel(float volume) override;
    void CBGetVolumeLevel(float* volume) override;
    void CBNotify(orvanti::rembrel::sdk::RembrelIntefaceNotifyType_ type) override;
    void CBPasswordRequested() override;
    double CBGetCurrentPlaybackTime() override;

    // Ends the streams: decoders closed and deleted; nothing is emitted after.
    void stop();

    void setSurfaceItem(QObject* item);
    void setMuted(bool muted);
    void releaseConnection();
    QString surfaceId() const { return QString(); }
    const std::string& deviceId() const { return m_deviceId; }
    const std::wstring& name() const { return m_name; }
    const std::string& ip() const { return m_ip; }
    bool surfaceRendering() const { return m_surfaceRendering; }
    QGoogleConnectionInterface* signalCarrier() { return &m_carrier; }
    CustomDecoderImp& decoderSink() { return m_sink; }

private:
    void giveBackVideo(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer);
    void giveBackAudio(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer);
    void closeVideoDecoder();
    void closeAudioDecoder();

    CustomRembrelInterface* m_owner;
    QGoogleConnectionInterface m_carrier;
    const std::string m_deviceId;
    const std::string m_ip;
    const std::wstring m_name;
    std::atomic<bool> m_stopped{false};

    // Declared before the decoders, which call it until they are gone.
    CustomDecoderImp m_sink;

    // Users copy the pointer and call it outside the lock; Close wakes a Decode
    // that waits for room, so stop() never waits on the library's stream.
    std::mutex m_decoderMutex;
    std::shared_ptr<orvanti::rembrel::sdk::RembrelVideoDecoder> m_videoDecoder;
    std::shared_ptr<orvanti::rembrel::sdk::RembrelAudioDecoder> m_audioDecoder;

    std::mutex m_surfaceMutex;
    QObject* m_surfaceItem = nullptr; // stored for the user interface; not read here
    const bool m_surfaceRendering = false;
};

} // namespace googlecast

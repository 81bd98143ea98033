#pragma once

#include "casting/common/connectioncore.h"
#include "casting/miracast/customdecoderimp.h"
#include "libs/mediaframework/audiodecoder.h"
#include "libs/miracast/public/TolvaneInterface.h"
#include "platform/mediaflux/qtmediafluxvideodecoder.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace miracast {

class CustomTolvaneInterface;

// Signals of a connection that its Client follows.
class QMiraConnectionInterface : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void videoInitReceived();
    void audioInitReceived();
    void videoInitDone(void* decoder);
    void videoFrameDataReceived(uint frameWidth, uint frameHeight, uint frameRotation);
    void surfaceRenderingChanged(bool value);
};


// One Miracast source's streams: video is decoded here as soon as it starts,
// its pictures leaving through `decodedVideoFrame` for the client's video
// source, which draws them on whatever item the user interface hands it;
// audio goes to the library's decoder, whose PCM plays through the decoder
// sink. It also answers the library's PIN request.
//
// Owned through a shared pointer by the interface object from the join to the
// drop, which calls stop() first: after it no decoder runs and no picture leaves.
class CustomTolvaneConnectionInterface : public QObject,
                                         public casting::ConnectionCore<TolvaneTraits, CustomDecoderImp> {
    Q_OBJECT
public:
    CustomTolvaneConnectionInterface(CustomTolvaneInterface* owner, const std::string& deviceId,
                                     const std::string& ip, const std::wstring& name);
    ~CustomTolvaneConnectionInterface() override;

    // De-init data types are not looked at.
    void CBInitVideo(bool isMirror, orvanti::tolvane::sdk::TolvaneInterfaceVideoDataType_ type, int width,
                     int height) override;
    void CBInitAudio(bool isMirror, orvanti::tolvane::sdk::TolvaneInterfaceAudioDataType_ type, int sample_freq,
                     int channels, int bps, int frame_size) override;
    void CBDeInitVideo(bool isMirror, orvanti::tolvane::sdk::TolvaneInterfaceVideoDataType_ type) override;
    int CBAllocateVideo(const orvanti::tolvane::sdk::CBVideoDataStruct_ description, int count,
                        std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>& buffers) override;
    int CBReceiveVideo(orvanti::tolvane::sdk::TolvaneFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>& buffers) override;
    // A fresh PIN, relayed to the user interface and returned; never logged.
    std::string CBPasswordRequested() override;
    void CBReserved(int32_t, int32_t) override {}

    // Four decimal digits, 1000 to 9999, uniform, from the system's CSPRNG.
    static std::string drawPin();

    // Ends the streams: decoders stopped; nothing is emitted after.
    void stop();

    void setMuted(bool muted);
    // True once the library has set up this source's video or audio.
    bool streamAnnounced() const { return m_announced; }
    QMiraConnectionInterface* signalCarrier() { return &m_carrier; }
    mediaflux::QTMediafluxVideoDecoder* decoder() { return &m_decoder; }

private:
    void freeVideoBuffers();

    CustomTolvaneInterface* m_owner;
    QMiraConnectionInterface m_carrier;
    std::atomic<bool> m_muted{false};
    std::atomic<bool> m_announced{false};

    std::mutex m_bufferMutex;
    std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*> m_videoBuffers; // made by CBAllocateVideo

    std::mutex m_videoMutex; // serialises the decoder's set-up, use and teardown
    mediaflux::QTMediafluxVideoDecoder m_decoder;
};

} // namespace miracast

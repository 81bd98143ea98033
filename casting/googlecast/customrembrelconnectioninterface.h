#pragma once

#include "casting/common/connectioncore.h"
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
class CustomRembrelConnectionInterface : public QObject,
                                         public casting::ConnectionCore<RembrelTraits, CustomDecoderImp> {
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
    int CBAllocateVideo(const orvanti::rembrel::sdk::CBVideoDataStruct_ description, int count,
                        std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    int CBReceiveVideo(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    void CBPasswordRequested() override;

    // Ends the streams: decoders closed and deleted; nothing is emitted after.
    void stop();

    void setSurfaceItem(QObject* item);
    void setMuted(bool muted);
    QGoogleConnectionInterface* signalCarrier() { return &m_carrier; }
    CustomDecoderImp& decoderSink() { return m_sink; }

private:
    CustomRembrelInterface* m_owner;
    QGoogleConnectionInterface m_carrier;
    casting::DecoderSlot<orvanti::rembrel::sdk::RembrelVideoDecoder> m_video;

    std::mutex m_surfaceMutex;
    QObject* m_surfaceItem = nullptr; // stored for the user interface; not read here
};

} // namespace googlecast

#pragma once

#include "casting/common/sinkcore.h"
#include "libs/googlecast/public/RembrelInterface.h"
#include "libs/mediaframework/audiodecoder.h"
#include "libs/mediaframework/audiorenderer.h"
#include "platform/mediaflux/videoframe.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace googlecast {

// The library types the adapter core works over.
struct RembrelTraits {
    using Interface = orvanti::rembrel::sdk::RembrelConnectionInterface;
    using FrameBuffer = orvanti::rembrel::sdk::RembrelFrameBuffer;
    using Completion = orvanti::rembrel::sdk::RembrelFrameCompletionInterface;
    using AudioRenderer = orvanti::rembrel::sdk::RembrelAudioRenderer;
    using AudioDecoder = orvanti::rembrel::sdk::RembrelAudioDecoder;
    using AudioDataType = orvanti::rembrel::sdk::RembrelInterfaceAudioDataType_;
    using NotifyType = orvanti::rembrel::sdk::RembrelIntefaceNotifyType_;
    using VideoDescription = orvanti::rembrel::sdk::CBVideoDataStruct_;
    using AudioDescription = orvanti::rembrel::sdk::CBAudioDataStruct_;
};

// Output of one sender's library decoders. Video: plain-memory pictures in
// buffers this sink allocates, each copied once into a packed VideoDataFrame
// and emitted, the buffer going straight back. Audio: PCM played on the
// library's renderer (silence while muted), each played buffer chained back
// to the decoder.
//
// The video callbacks come from the video decoder's thread, the audio ones
// from the audio decoder's thread; AudioFrameComplete from the renderer's.
class CustomDecoderImp : public QObject, public casting::SinkCore<RembrelTraits> {
    Q_OBJECT
public:
    CustomDecoderImp();
    ~CustomDecoderImp() override;

    // Video data types are not looked at: a de-init may name another type than its init.
    void CBInitVideo(bool isMirror, orvanti::rembrel::sdk::RembrelInterfaceVideoDataType_ type, int width,
                     int height) override;
    void CBDeInitVideo(bool isMirror, orvanti::rembrel::sdk::RembrelInterfaceVideoDataType_ type) override;
    int CBAllocateVideo(const orvanti::rembrel::sdk::CBVideoDataStruct_ description, int count,
                        std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    int CBReceiveVideo(orvanti::rembrel::sdk::RembrelFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*>& buffers) override;
    void CBPasswordRequested() override {}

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

    std::mutex m_surfaceMutex;
    std::vector<orvanti::rembrel::sdk::RembrelFrameBuffer*> m_surfaces; // made by CBAllocateVideo
    int m_surfaceBytes = 0;                                              // each surface's capacity
};

} // namespace googlecast

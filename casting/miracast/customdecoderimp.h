#pragma once

#include "casting/common/sinkcore.h"
#include "libs/mediaframework/audiodecoder.h"
#include "libs/mediaframework/audiorenderer.h"
#include "libs/miracast/public/TolvaneInterface.h"

#include <string>
#include <vector>

namespace miracast {

// The library types the adapter core works over.
struct TolvaneTraits {
    using Interface = orvanti::tolvane::sdk::TolvaneConnectionInterface;
    using FrameBuffer = orvanti::tolvane::sdk::TolvaneFrameBuffer;
    using Completion = orvanti::tolvane::sdk::TolvaneFrameCompletionInterface;
    using AudioRenderer = orvanti::tolvane::sdk::TolvaneAudioRenderer;
    using AudioDecoder = orvanti::tolvane::sdk::TolvaneAudioDecoder;
    using AudioDataType = orvanti::tolvane::sdk::TolvaneInterfaceAudioDataType_;
    using NotifyType = orvanti::tolvane::sdk::TolvaneIntefaceNotifyType_;
    using VideoDescription = orvanti::tolvane::sdk::CBVideoDataStruct_;
    using AudioDescription = orvanti::tolvane::sdk::CBAudioDataStruct_;
};

// Output of one source's library audio decoder: PCM played on the library's
// renderer (silence while muted), each played buffer chained back to the
// decoder. Video is decoded by the connection itself, so no picture comes here.
class CustomDecoderImp : public casting::SinkCore<TolvaneTraits> {
public:
    void CBInitVideo(bool, orvanti::tolvane::sdk::TolvaneInterfaceVideoDataType_, int, int) override {}
    void CBDeInitVideo(bool, orvanti::tolvane::sdk::TolvaneInterfaceVideoDataType_) override {}
    int CBAllocateVideo(const orvanti::tolvane::sdk::CBVideoDataStruct_, int,
                        std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>&) override
    {
        return 0;
    }
    int CBReceiveVideo(orvanti::tolvane::sdk::TolvaneFrameBuffer* buffer, bool error) override;
    void CBFreeVideo(std::vector<orvanti::tolvane::sdk::TolvaneFrameBuffer*>& buffers) override;
    std::string CBPasswordRequested() override { return std::string(); }
    void CBReserved(int32_t, int32_t) override {}
};

} // namespace miracast

// Callback interfaces the host implements. Callbacks of one sender arrive on
// that sender's data thread; the library never deletes a host object.
#pragma once

#include <string>
#include <vector>

#include "RembrelTypes.h"

namespace orvanti::rembrel::sdk {

// One per sender, returned by the host from CBClientJoin; also the sink the
// library's own decoders report to.
class REMBREL_EXPORT RembrelConnectionInterface {
public:
    RembrelConnectionInterface();
    RembrelConnectionInterface(const RembrelConnectionInterface& other);
    RembrelConnectionInterface& operator=(const RembrelConnectionInterface& other);
    virtual ~RembrelConnectionInterface();

    virtual void CBInitVideo(bool isMirror, RembrelInterfaceVideoDataType_ type, int width, int height) = 0;
    virtual void CBInitAudio(bool isMirror, RembrelInterfaceAudioDataType_ type, int sample_freq, int channels,
                             int bps, int frame_size) = 0;
    virtual void CBDeInitVideo(bool isMirror, RembrelInterfaceVideoDataType_ type) = 0;
    virtual void CBDeInitAudio(bool isMirror, RembrelInterfaceAudioDataType_ type) = 0;
    // Creates `count` buffers of at least description.size bytes, appends them
    // to `buffers` and returns how many it created.
    virtual int CBAllocateVideo(const CBVideoDataStruct_ description, int count,
                                std::vector<RembrelFrameBuffer*>& buffers) = 0;
    virtual int CBAllocateAudio(const CBAudioDataStruct_ description, int count,
                                std::vector<RembrelFrameBuffer*>& buffers) = 0;
    virtual int CBReceiveVideo(RembrelFrameBuffer* buffer, bool error) = 0;
    virtual int CBReceiveAudio(RembrelFrameBuffer* buffer, bool error) = 0;
    virtual void CBFreeVideo(std::vector<RembrelFrameBuffer*>& buffers) = 0;
    virtual void CBFreeAudio(std::vector<RembrelFrameBuffer*>& buffers) = 0;
    virtual void CBSetVolumeLevel(float volume) = 0;
    virtual void CBGetVolumeLevel(float* volume) = 0;
    virtual void CBNotify(RembrelIntefaceNotifyType_ type) = 0;
    virtual void CBPasswordRequested() = 0;
    virtual double CBGetCurrentPlaybackTime() = 0;
};

// Receiver-level callbacks, handed to RembrelApi::Init.
class REMBREL_EXPORT RembrelInterface {
public:
    RembrelInterface();
    RembrelInterface(const RembrelInterface& other);
    RembrelInterface& operator=(const RembrelInterface& other);
    virtual ~RembrelInterface();

    // Null refuses the sender.
    virtual RembrelConnectionInterface* CBClientJoin(const std::string& deviceId, const std::wstring& name,
                                                     const std::string& ip) = 0;
    // Once per joined sender; the library never touches it afterwards.
    virtual void CBClientDrop(RembrelConnectionInterface* connection) = 0;
};

} // namespace orvanti::rembrel::sdk

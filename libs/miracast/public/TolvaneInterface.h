// Callback interfaces the host implements. The library never deletes a host
// object; each one returned by CBClientJoin comes back once through CBClientDrop.
#pragma once

#include <string>
#include <vector>

#include "TolvaneTypes.h"

namespace orvanti::tolvane::sdk {

// One per source, returned by the host from CBClientJoin.
class TOLVANE_EXPORT TolvaneConnectionInterface {
public:
    TolvaneConnectionInterface();
    TolvaneConnectionInterface(const TolvaneConnectionInterface& other);
    TolvaneConnectionInterface& operator=(const TolvaneConnectionInterface& other);
    virtual ~TolvaneConnectionInterface();

    virtual void CBInitVideo(bool isMirror, TolvaneInterfaceVideoDataType_ type, int width, int height) = 0;
    virtual void CBInitAudio(bool isMirror, TolvaneInterfaceAudioDataType_ type, int sample_freq, int channels,
                             int bps, int frame_size) = 0;
    virtual void CBDeInitVideo(bool isMirror, TolvaneInterfaceVideoDataType_ type) = 0;
    virtual void CBDeInitAudio(bool isMirror, TolvaneInterfaceAudioDataType_ type) = 0;
    virtual int CBAllocateVideo(const CBVideoDataStruct_ description, int count,
                                std::vector<TolvaneFrameBuffer*>& buffers) = 0;
    virtual int CBAllocateAudio(const CBAudioDataStruct_ description, int count,
                                std::vector<TolvaneFrameBuffer*>& buffers) = 0;
    virtual int CBReceiveVideo(TolvaneFrameBuffer* buffer, bool error) = 0;
    virtual int CBReceiveAudio(TolvaneFrameBuffer* buffer, bool error) = 0;
    virtual void CBFreeVideo(std::vector<TolvaneFrameBuffer*>& buffers) = 0;
    virtual void CBFreeAudio(std::vector<TolvaneFrameBuffer*>& buffers) = 0;
    virtual void CBSetVolumeLevel(float volume) = 0;
    virtual void CBGetVolumeLevel(float* volume) = 0;
    virtual void CBNotify(TolvaneIntefaceNotifyType_ type) = 0;
    // The PIN text the receiver shows. Never called on Linux, where sources
    // reach the receiver over the IP network and do not pair.
    virtual std::string CBPasswordRequested() = 0;
    virtual double CBGetCurrentPlaybackTime() = 0;
    // Never called; hosts implement it as a no-op.
    virtual void CBReserved(int32_t first, int32_t second) = 0;
};

// Receiver-level callbacks, handed to TolvaneApi::Init.
class TOLVANE_EXPORT TolvaneInterface {
public:
    TolvaneInterface();
    TolvaneInterface(const TolvaneInterface& other);
    TolvaneInterface& operator=(const TolvaneInterface& other);
    virtual ~TolvaneInterface();

    // Once per new source; `deviceId` is its 6-byte address as 12 hex digits,
    // `ip` is empty. Null is allowed: the session then runs without media.
    virtual TolvaneConnectionInterface* CBClientJoin(const std::string& deviceId, const std::wstring& name,
                                                     const std::string& ip) = 0;
    // Once per non-null CBClientJoin result; the library never touches it afterwards.
    virtual void CBClientDrop(TolvaneConnectionInterface* connection) = 0;
    // Never called by this library.
    virtual void CBNotify(TolvaneIntefaceNotifyType_ type) = 0;
};

} // namespace orvanti::tolvane::sdk

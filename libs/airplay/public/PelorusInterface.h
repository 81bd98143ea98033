// Callback interfaces the host implements. Callbacks arrive on the library's
// threads (CBClientDrop also on the host's own thread inside Init, RemoveClient
// and CloseServer); the library never deletes a host object.
#pragma once

#include <string>
#include <vector>

#include "PelorusTypes.h"

namespace orvanti::pelorus::sdk {

// One per sender, returned by the host from CBClientJoin.
class PELORUS_EXPORT PelorusConnectionInterface {
public:
    PelorusConnectionInterface();
    PelorusConnectionInterface(const PelorusConnectionInterface& other);
    PelorusConnectionInterface& operator=(const PelorusConnectionInterface& other);
    virtual ~PelorusConnectionInterface();

    virtual void CBInitVideo(bool isMirror, PelorusInterfaceVideoDataType_ type, int width, int height) = 0;
    virtual void CBInitAudio(bool isMirror, PelorusInterfaceAudioDataType_ type, int sample_freq, int channels,
                             int bps, int frame_size) = 0;
    virtual void CBDeInitVideo(bool isMirror, PelorusInterfaceVideoDataType_ type) = 0;
    virtual void CBDeInitAudio(bool isMirror, PelorusInterfaceAudioDataType_ type) = 0;
    // Creates `count` buffers of at least description.size bytes, appends them
    // to `buffers` and returns how many it created.
    virtual int CBAllocateVideo(const CBVideoDataStruct_ description, int count,
                                std::vector<PelorusFrameBuffer*>& buffers) = 0;
    virtual int CBAllocateAudio(const CBAudioDataStruct_ description, int count,
                                std::vector<PelorusFrameBuffer*>& buffers) = 0;
    virtual int CBReceiveVideo(PelorusFrameBuffer* buffer, bool error) = 0;
    virtual int CBReceiveAudio(PelorusFrameBuffer* buffer, bool error) = 0;
    virtual void CBFreeVideo(std::vector<PelorusFrameBuffer*>& buffers) = 0;
    virtual void CBFreeAudio(std::vector<PelorusFrameBuffer*>& buffers) = 0;
    virtual void CBSetVolumeLevel(float volume) = 0;
    virtual void CBGetVolumeLevel(float* volume) = 0;
    virtual void CBNotify(PelorusIntefaceNotifyType_ type) = 0;
    virtual void CBPasswordRequested() = 0;
    virtual double CBGetCurrentPlaybackTime() = 0;
};

// Receiver-level callbacks, handed to PelorusApi::Init.
class PELORUS_EXPORT PelorusInterface {
public:
    PelorusInterface();
    PelorusInterface(const PelorusInterface& other);
    PelorusInterface& operator=(const PelorusInterface& other);
    virtual ~PelorusInterface();

    // Null refuses the sender.
    virtual PelorusConnectionInterface* CBClientJoin(const std::string& deviceId, const std::wstring& name,
                                                     const std::string& ip, const std::string& model) = 0;
    // Once per joined connection; the library never touches it afterwards.
    virtual void CBClientDrop(PelorusConnectionInterface* connection) = 0;
    virtual void CBUnAuthorizedClient(const std::string& deviceId, const std::wstring& name,
                                      const std::string& ip) = 0;
};

} // namespace orvanti::pelorus::sdk

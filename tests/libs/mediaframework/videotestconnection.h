// A connection interface that does nothing: video test sinks derive from it
// and override only the callbacks they watch.
#pragma once

#include <vector>

#include "libs/mediaframework/videointerface.h"

namespace h264test {

using namespace MF_NAMESPACE;

class NullVideoConnection : public MF_NAME(ConnectionInterface) {
public:
    void CBInitVideo(bool, MF_NAME(InterfaceVideoDataType_), int, int) override {}
    void CBDeInitVideo(bool, MF_NAME(InterfaceVideoDataType_)) override {}
    int CBAllocateVideo(const CBVideoDataStruct_, int, std::vector<MF_NAME(FrameBuffer)*>&) override { return 0; }
    int CBReceiveVideo(MF_NAME(FrameBuffer)*, bool) override { return 0; }
    void CBInitAudio(bool, MF_NAME(InterfaceAudioDataType_), int, int, int, int) override {}
    void CBDeInitAudio(bool, MF_NAME(InterfaceAudioDataType_)) override {}
    int CBAllocateAudio(const CBAudioDataStruct_, int, std::vector<MF_NAME(FrameBuffer)*>&) override { return 0; }
    int CBReceiveAudio(MF_NAME(FrameBuffer)*, bool) override { return 0; }
    void CBFreeVideo(std::vector<MF_NAME(FrameBuffer)*>&) override {}
    void CBFreeAudio(std::vector<MF_NAME(FrameBuffer)*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(MF_NAME(IntefaceNotifyType_)) override {}
    void CBPasswordRequested() override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }
};

} // namespace h264test

// Test doubles of the video host side: a connection interface that does
// nothing (sinks derive from it and override what they watch), one that also
// hands out picture buffers, and a sender's coded buffers over a stream.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "h264testsupport.h"

#include "libs/platform/frametypes.h"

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

// Hands out buffers of the described size (malloc data, new record) and
// frees them when it goes, as a host does.
class AllocatingVideoConnection : public NullVideoConnection {
public:
    ~AllocatingVideoConnection() override
    {
        for (MF_NAME(FrameBuffer)* b : buffers_) {
            std::free(b->data);
            delete b;
        }
    }
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<MF_NAME(FrameBuffer)*>& out) override
    {
        for (int i = 0; i < count; ++i) {
            auto* b = new MF_NAME(FrameBuffer)();
            b->index = i;
            b->dataType = d.dataType;
            b->data = std::malloc(static_cast<size_t>(d.size));
            b->size = d.size;
            out.push_back(b);
            buffers_.push_back(b);
        }
        return count;
    }

private:
    std::vector<MF_NAME(FrameBuffer)*> buffers_; // created and freed here
};

// A sender's buffers over the bytes of a split stream: the parameter-set
// buffer, then one per picture at 30 pictures a second.
class CodedBuffers {
public:
    CodedBuffers(const SenderBuffers& s, MF_NAME(FrameCompletionInterface)* owner, double firstTimestamp = 0.0)
        : bytes_(s.pictures)
    {
        bytes_.insert(bytes_.begin(), s.parameterSets);
        for (size_t i = 0; i < bytes_.size(); ++i) {
            auto b = std::make_unique<MF_NAME(FrameBuffer)>();
            b->data = bytes_[i].data();
            b->size = static_cast<int32_t>(bytes_[i].size());
            b->dataType = i == 0 ? ENUM_INTERFACE_DATA_H264_CONFIG_DATA : ENUM_INTERFACE_DATA_H264;
            b->timestamp = i == 0 ? 0.0 : firstTimestamp + static_cast<double>(i - 1) / 30.0;
            b->owner = owner;
            b->surfaceMode = 3;
            buffers_.push_back(std::move(b));
        }
    }
    MF_NAME(FrameBuffer)* config() { return buffers_[0].get(); }
    MF_NAME(FrameBuffer)* picture(size_t i) { return buffers_[i + 1].get(); }
    size_t pictures() const { return buffers_.size() - 1; }
    size_t size() const { return buffers_.size(); }
    MF_NAME(FrameBuffer)* at(size_t i) { return buffers_[i].get(); }

private:
    std::vector<std::vector<uint8_t>> bytes_;
    std::vector<std::unique_ptr<MF_NAME(FrameBuffer)>> buffers_;
};

} // namespace h264test

// Pieces of the Cast tests' host doubles: a connection interface whose
// callbacks do nothing until a test overrides them, and frame buffers the
// host allocates and frees.
#pragma once

#include <cstdlib>
#include <mutex>
#include <vector>

#include "libs/googlecast/public/RembrelInterface.h"

namespace casttest {

using namespace orvanti::rembrel::sdk;

class QuietConnection : public RembrelConnectionInterface {
public:
    void CBInitVideo(bool, RembrelInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool, RembrelInterfaceAudioDataType_, int, int, int, int) override {}
    void CBDeInitVideo(bool, RembrelInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool, RembrelInterfaceAudioDataType_) override {}
    int CBAllocateVideo(const CBVideoDataStruct_, int, std::vector<RembrelFrameBuffer*>&) override { return 0; }
    int CBAllocateAudio(const CBAudioDataStruct_, int, std::vector<RembrelFrameBuffer*>&) override { return 0; }
    int CBReceiveVideo(RembrelFrameBuffer*, bool) override { return 0; }
    int CBReceiveAudio(RembrelFrameBuffer*, bool) override { return 0; }
    void CBFreeVideo(std::vector<RembrelFrameBuffer*>&) override {}
    void CBFreeAudio(std::vector<RembrelFrameBuffer*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(RembrelIntefaceNotifyType_) override {}
    void CBPasswordRequested() override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }
};

// Buffers of the sizes asked for, freed with this object.
class OwnedBuffers {
public:
    OwnedBuffers() = default;
    // A copy would hold the same pointers, and both destructors would free them.
    OwnedBuffers(const OwnedBuffers&) = delete;
    OwnedBuffers& operator=(const OwnedBuffers&) = delete;
    ~OwnedBuffers()
    {
        // Takes no lock, so no Allocate call may still be running. The data came from malloc and
        // the buffer from new, hence the two calls.
        for (auto* b : owned_) {
            std::free(b->data);
            delete b;
        }
    }
    // Appends to the caller's vector without clearing it and records the same pointers here, so
    // callers must not free them.
    int Allocate(int32_t size, int count, std::vector<RembrelFrameBuffer*>& buffers)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < count; ++i) {
            auto* b = new RembrelFrameBuffer();
            b->data = std::malloc(static_cast<size_t>(size));
            owned_.push_back(b);
            buffers.push_back(b);
        }
        return count;
    }

private:
    std::mutex mutex_;
    std::vector<RembrelFrameBuffer*> owned_;
};

} // namespace casttest

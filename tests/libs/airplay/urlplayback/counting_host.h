// A host for runs where only the amount of output matters (fuzzing,
// benchmarks): it lends heap buffers, counts the frames and bytes it
// receives and gives every buffer straight back through its owner.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "libs/airplay/public/PelorusInterface.h"

namespace airplaytest {

// Allocation records each buffer in owned_, the receive callbacks update the counters and then
// return the buffer through its owner, and the destructor releases the memory. CBFreeVideo and
// CBFreeAudio do nothing, because the destructor still holds those pointers. mutex_ guards owned_
// and ties the frame counters to changed_, on which WaitVideo sleeps. The host must outlive every
// user of its buffers.
class CountingHost : public orvanti::pelorus::sdk::PelorusConnectionInterface {
public:
    using Buffer = orvanti::pelorus::sdk::PelorusFrameBuffer;

    ~CountingHost() override
    {
        // No lock is taken, so no callback may still be running. free pairs with the malloc and
        // delete with the new in Allocate.
        for (Buffer* b : owned_) {
            std::free(b->data);
            delete b;
        }
    }
    void CBInitVideo(bool, orvanti::pelorus::sdk::PelorusInterfaceVideoDataType_, int, int) override {}
    void CBInitAudio(bool, orvanti::pelorus::sdk::PelorusInterfaceAudioDataType_, int, int, int, int) override {}
    void CBDeInitVideo(bool, orvanti::pelorus::sdk::PelorusInterfaceVideoDataType_) override {}
    void CBDeInitAudio(bool, orvanti::pelorus::sdk::PelorusInterfaceAudioDataType_) override {}
    int CBAllocateVideo(const orvanti::pelorus::sdk::CBVideoDataStruct_ d, int count, std::vector<Buffer*>& out) override
    {
        return Allocate(d.size, count, out);
    }
    int CBAllocateAudio(const orvanti::pelorus::sdk::CBAudioDataStruct_ d, int count, std::vector<Buffer*>& out) override
    {
        return Allocate(d.size, count, out);
    }
    int CBReceiveVideo(Buffer* b, bool) override
    {
        // Count reads the size, so it has to come before the return to the owner, after which the
        // buffer may be in use again.
        Count(b, &videoFrames);
        b->owner->VideoFrameComplete(b);
        return 0;
    }
    int CBReceiveAudio(Buffer* b, bool) override
    {
        Count(b, &audioFrames);
        b->owner->AudioFrameComplete(b);
        return 0;
    }
    void CBFreeVideo(std::vector<Buffer*>&) override {}
    void CBFreeAudio(std::vector<Buffer*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(orvanti::pelorus::sdk::PelorusIntefaceNotifyType_) override {}
    void CBPasswordRequested() override {}
    double CBGetCurrentPlaybackTime() override { return 0.0; }

    // Waits until `video` video frames have come; false after `limit`.
    bool WaitVideo(long video, std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The count runs from construction, not from this call, so it returns at once if enough
        // frames have already come.
        return changed_.wait_for(lock, limit, [&] { return videoFrames.load() >= video; });
    }

    std::atomic<long> videoFrames{0};
    std::atomic<long> audioFrames{0};
    std::atomic<long long> bytes{0};

private:
    // Appends to out and keeps what is already there. A count of zero or less adds nothing.
    int Allocate(int32_t size, int count, std::vector<Buffer*>& out)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int i = 0; i < count; ++i) {
            auto* b = new Buffer();
            b->data = std::malloc(static_cast<size_t>(size));
            b->size = size;
            out.push_back(b);
            owned_.push_back(b);
        }
        return count;
    }
    void Count(Buffer* b, std::atomic<long>* frames)
    {
        // The bytes are added before the frame, so a waiter woken by this frame finds its bytes
        // included.
        bytes += b->size;
        std::lock_guard<std::mutex> lock(mutex_);
        // Raised under the mutex, so the change can't slip in between a waiter's test and its
        // sleep and leave the notification unheard.
        ++*frames;
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Buffer*> owned_;
};

} // namespace airplaytest

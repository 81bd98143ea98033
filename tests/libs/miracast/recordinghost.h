// A host object for the Miracast library's stream tests: it allocates real
// frame buffers, records every callback and what each delivered buffer held,
// and hands buffers back at once unless told to keep them. Also the sink of
// the library's decoders.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libs/miracast/public/TolvaneInterface.h"

namespace lumaro_test {

using namespace orvanti::tolvane::sdk;

// Stands in for the application on both ends of a stream. RecordingHost writes each of the set-up,
// allocation and notify callbacks as a line of text, gives out pool buffers, and on delivery
// copies a buffer into a Unit before returning it to its owner or keeping it. CountingProducer is
// such an owner: it tallies returns by buffer address and lets a test wait for them. Callbacks may
// come from library threads, so each class guards its records with its own mutex. The host must
// outlive whatever still uses its buffers, as its destructor frees their memory.
class RecordingHost : public TolvaneConnectionInterface {
public:
    // A copy taken at delivery, so it stays valid after the buffer is reused. Receive fills it by
    // position, so the field order must match there.
    struct Unit {
        int dataType;
        double time;
        bool keyFrame;
        int rate;     // or width
        int channels; // or height
        int pitch;
        int memoryType;
        std::vector<uint8_t> bytes;
    };

    // Frees what Allocate got from new[], so data must still point to the start of that array. The
    // frame objects themselves go with owned_.
    ~RecordingHost() override
    {
        for (auto& b : owned_)
            delete[] static_cast<uint8_t*>(b->data);
    }

    // The event is recorded before the sleep, so a test can see it while the thread is held.
    // initVideoHold has no lock; set it before the callbacks can run.
    void CBInitVideo(bool mirror, TolvaneInterfaceVideoDataType_ type, int w, int h) override
    {
        // The flag and the enum print as numbers, so tests compare text such as "InitVideo 0 5
        // 1920 1088".
        Event("InitVideo " + std::to_string(mirror) + " " + std::to_string(type) + " " + std::to_string(w) + " "
              + std::to_string(h));
        // As a slow host's video set-up holds the data thread.
        std::this_thread::sleep_for(initVideoHold);
    }
    // How long CBInitVideo holds the library's data thread.
    std::chrono::milliseconds initVideoHold{0};
    void CBInitAudio(bool mirror, TolvaneInterfaceAudioDataType_ type, int rate, int channels, int bits,
                     int frame) override
    {
        Event("InitAudio " + std::to_string(mirror) + " " + std::to_string(type) + " " + std::to_string(rate) + " "
              + std::to_string(channels) + " " + std::to_string(bits) + " " + std::to_string(frame));
    }
    void CBDeInitVideo(bool mirror, TolvaneInterfaceVideoDataType_ type) override
    {
        Event("DeInitVideo " + std::to_string(mirror) + " " + std::to_string(type));
    }
    void CBDeInitAudio(bool mirror, TolvaneInterfaceAudioDataType_ type) override
    {
        Event("DeInitAudio " + std::to_string(mirror) + " " + std::to_string(type));
    }
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<TolvaneFrameBuffer*>& out) override
    {
        Event("AllocateVideo " + std::to_string(d.dataType) + " " + std::to_string(d.size) + " "
              + std::to_string(d.isMirror) + " " + std::to_string(count));
        {
            // The lock must end before Allocate, which takes the same non-recursive mutex.
            std::lock_guard<std::mutex> lock(mutex);
            videoDescription = d;
        }
        return Allocate(d.size, count, out);
    }
    int CBAllocateAudio(const CBAudioDataStruct_ d, int count, std::vector<TolvaneFrameBuffer*>& out) override
    {
        Event("AllocateAudio " + std::to_string(d.dataType) + " " + std::to_string(d.size) + " "
              + std::to_string(d.isMirror) + " " + std::to_string(count));
        return Allocate(d.size, count, out);
    }
    int CBReceiveVideo(TolvaneFrameBuffer* b, bool) override { return Receive(b, video, true); }
    int CBReceiveAudio(TolvaneFrameBuffer* b, bool) override { return Receive(b, audio, false); }
    // Nothing is released here: pool memory stays until the host is destroyed.
    void CBFreeVideo(std::vector<TolvaneFrameBuffer*>&) override {}
    void CBFreeAudio(std::vector<TolvaneFrameBuffer*>&) override {}
    void CBSetVolumeLevel(float) override {}
    void CBGetVolumeLevel(float*) override {}
    void CBNotify(TolvaneIntefaceNotifyType_ type) override { Event("Notify " + std::to_string(type)); }
    std::string CBPasswordRequested() override { return {}; }
    double CBGetCurrentPlaybackTime() override { return 0; }
    void CBReserved(int32_t, int32_t) override {}

    // Returns a copy, so the caller can walk it while callbacks go on adding events.
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }
    // Matches the whole text of an event, numbers included, not a prefix.
    bool HasEvent(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    size_t Count(int dataType, bool ofVideo)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto& list = ofVideo ? video : audio;
        return static_cast<size_t>(std::count_if(list.begin(), list.end(),
                                                 [dataType](const Unit& u) { return u.dataType == dataType; }));
    }
    // Buffers handed over and not yet returned.
    std::vector<TolvaneFrameBuffer*> TakeKept()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Moving into the result leaves kept empty, so each buffer is given out once. The caller
        // then owes its owner the completion call that Receive left out.
        return std::move(kept);
    }

    // Atomic, so a test can switch it during a stream. Switching it off does not return buffers
    // already kept.
    std::atomic<bool> keep{false};
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<Unit> video;
    std::vector<Unit> audio;
    std::vector<TolvaneFrameBuffer*> kept;
    // Holds only the latest description; each allocation overwrites it.
    CBVideoDataStruct_ videoDescription;

private:
    // Takes the mutex itself, so it must not be called with the mutex held.
    void Event(const std::string& e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(e);
    }
    // Appends to out without clearing it. Indexes start at 0 in every call, so buffers of two
    // pools can share an index.
    int Allocate(int size, int count, std::vector<TolvaneFrameBuffer*>& out)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < count; ++i) {
            auto b = std::make_unique<TolvaneFrameBuffer>();
            b->data = new uint8_t[static_cast<size_t>(size)];
            b->index = i;
            out.push_back(b.get());
            owned_.push_back(std::move(b));
        }
        return count;
    }
    // The bytes are copied before the owner is told, since the owner may refill the buffer at
    // once. The completion call runs after the lock is released, so an owner that calls back into
    // this host does not deadlock.
    int Receive(TolvaneFrameBuffer* b, std::vector<Unit>& list, bool ofVideo)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto* p = static_cast<const uint8_t*>(b->data);
            list.push_back({b->dataType, b->timestamp, b->keyFrame, b->sampleRateOrWidth, b->channelsOrHeight,
                            b->pitch, b->memoryType, std::vector<uint8_t>(p, p + b->dataSize)});
            if (keep) {
                kept.push_back(b);
                return 0;
            }
        }
        if (ofVideo)
            b->owner->VideoFrameComplete(b);
        else
            b->owner->AudioFrameComplete(b);
        return 0;
    }

    std::vector<std::unique_ptr<TolvaneFrameBuffer>> owned_;
};

// The producer of buffers a consumer hands back: counts how often each came back.
class CountingProducer : public TolvaneFrameCompletionInterface {
public:
    void VideoFrameComplete(TolvaneFrameBuffer* b) override { Back(b); }
    void AudioFrameComplete(TolvaneFrameBuffer* b) override { Back(b); }
    // Gives up with false after 60 seconds. Surplus returns also satisfy it; EachOnce is what
    // finds them.
    bool WaitForTotal(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return total_ >= n; });
    }
    // Sees only buffers that came back at least once, and is true when none did. Together with
    // WaitForTotal it is strict: with 7 buffers sent and 7 returns counted, one returned twice
    // means another is missing, and the count of 2 gives false.
    bool EachOnce()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& e : returns_)
            if (e.second != 1)
                return false;
        return true;
    }

private:
    void Back(TolvaneFrameBuffer* b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A buffer's first return creates its entry at zero, then counts it as 1.
        ++returns_[b];
        ++total_;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<TolvaneFrameBuffer*, int> returns_;
    int total_ = 0;
};

} // namespace lumaro_test

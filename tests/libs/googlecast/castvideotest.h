// Host side of the Cast video tests: a sink that allocates the decoder's
// output buffers, records every call and keeps a copy of each picture, and a
// sender's owner that counts the coded buffers coming back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "libs/platform/frametypes.h"
#include "tests/libs/googlecast/hostdouble.h"

namespace casttest {

using namespace orvanti::rembrel::sdk;
// Upper bound for a wait on another thread. A wait ends as soon as its condition holds, so the
// full 60 s pass just when the condition stays false.
constexpr std::chrono::seconds kDeadline{60};

// A deep copy of one delivered buffer: the pixel bytes are copied, not pointed to, so a picture
// stays readable after the buffer has gone back to its owner and been filled again.
struct Picture {
    int32_t dataType = 0, width = 0, height = 0, pitch = 0, memoryType = -1;
    double timestamp = 0;
    std::vector<uint8_t> bytes;
};

class VideoSink : public QuietConnection {
public:
    ~VideoSink() override
    {
        // The sink owns every buffer it handed out, so it must outlive whoever still writes to
        // them. The payload came from malloc and the struct from new, hence the two ways of
        // releasing.
        for (RembrelFrameBuffer* b : made_) {
            std::free(b->data);
            delete b;
        }
    }
    void CBInitVideo(bool, RembrelInterfaceVideoDataType_ type, int width, int height) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back("init " + std::to_string(type) + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    void CBDeInitVideo(bool, RembrelInterfaceVideoDataType_ type) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back("deinit " + std::to_string(type));
    }
    int CBAllocateVideo(const CBVideoDataStruct_ d, int count, std::vector<RembrelFrameBuffer*>& out) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls.push_back("allocate " + std::to_string(count) + " of " + std::to_string(d.size) + " memory " +
                        std::to_string(d.memType) + " stride " + std::to_string(d.stride));
        // With giveBuffers off the loop body is skipped: `out` stays as it was and 0 is returned,
        // though the call itself has been recorded.
        for (int i = 0; i < count && giveBuffers; ++i) {
            auto* b = new RembrelFrameBuffer();
            b->data = std::malloc(static_cast<size_t>(d.size));
            b->dataSize = d.size;
            b->sampleRateOrWidth = d.width;
            b->channelsOrHeight = d.height;
            made_.push_back(b);
            out.push_back(b);
        }
        return giveBuffers ? count : 0;
    }
    int CBReceiveVideo(RembrelFrameBuffer* b, bool) override
    {
        Picture p;
        p.dataType = b->dataType;
        p.width = b->sampleRateOrWidth;
        p.height = b->channelsOrHeight;
        p.pitch = b->pitch;
        p.memoryType = b->memoryType;
        p.timestamp = b->timestamp;
        const auto* d = static_cast<const uint8_t*>(b->data);
        p.bytes.assign(d, d + b->dataSize);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pictures.push_back(std::move(p));
            cv_.notify_all();
        }
        // Last use of `b`, after the copy is complete and with mutex_ released: once the owner has
        // it back, the memory may be refilled.
        b->owner->VideoFrameComplete(b);
        return 0;
    }

    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls;
    }
    std::vector<Picture> Pictures()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return pictures;
    }

    // Plain bool, read under mutex_ but written from outside without it, so set it before a
    // decoder can call in.
    bool giveBuffers = true;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::string> calls;
    std::vector<Picture> pictures;
    std::vector<RembrelFrameBuffer*> made_;
};

// Counts how often each coded buffer came back.
class Sender : public RembrelFrameCompletionInterface {
public:
    void VideoFrameComplete(RembrelFrameBuffer* b) override { Back(b); }
    void AudioFrameComplete(RembrelFrameBuffer* b) override { Back(b); }
    bool WaitForTotal(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Counts returns, not distinct buffers: one buffer coming back twice satisfies
        // WaitForTotal(2). False means the deadline passed.
        return cv_.wait_for(lock, kDeadline, [&] { return total_ >= n; });
    }
    // Tells a double return from two single ones. A buffer that has not come back has no entry and
    // goes unnoticed, so wait for the expected total first.
    bool EachOnce()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& e : returns_)
            if (e.second != 1)
                return false;
        return true;
    }

private:
    void Back(RembrelFrameBuffer* b)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++returns_[b];
        ++total_;
        cv_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<RembrelFrameBuffer*, int> returns_;
    int total_ = 0;
};

} // namespace casttest

#pragma once

#include "rtc/videoframe.h"
#include "rtc/videotracksource.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace qvrtc {

// A capturer stand-in: grey 320x240 pictures at 30 per second from its own thread.
class GeneratedSource : public VideoTrackSource
{
public:
    GeneratedSource()
        : thread([this] {
            while (!stopping) {
                auto buffer = std::make_shared<I420Buffer>(320, 240, 320, 160);
                std::memset(buffer->MutableDataY(), 0x80, buffer->totalSize());
                VideoFrame frame;
                frame.buffer = buffer;
                deliverFrame(frame);
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        })
    {
    }
    ~GeneratedSource() override
    {
        stopping = true;
        thread.join();
    }
    void restart(const CaptureCapability&) override {}

private:
    std::atomic<bool> stopping {false};
    std::thread thread;
};

} // namespace qvrtc

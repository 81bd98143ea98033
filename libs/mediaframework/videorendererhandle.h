// The state behind the exported video renderer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "libs/runtime/blockingframequeue.h"
#include "libs/mediaframework/pictureholders.h"
#include "libs/mediaframework/videorenderer.h"
#include "libs/runtime/callerguard.h"
#include "libs/runtime/thread.h"

namespace MF_NAMESPACE {

class PresenterWindow;

// The renderer thread creates the window, draws every queued picture and
// hands it back; the host's threads only queue pictures and allocate buffers.
// A decoder that goes takes its pictures back through ReturnPictures.
class MF_NAME(X11VideoRenderer) : public PictureHolder {
public:
    MF_NAME(X11VideoRenderer)();
    // Stops and joins the thread, then frees the buffers AllocateFrames made.
    ~MF_NAME(X11VideoRenderer)();
    MF_NAME(X11VideoRenderer)(const MF_NAME(X11VideoRenderer)&) = delete;
    MF_NAME(X11VideoRenderer)& operator=(const MF_NAME(X11VideoRenderer)&) = delete;

    int Init(uint32_t window, int width, int height, VideoRenderingFormat format);
    int AllocateFrames(const CBVideoDataStruct_& description, int count, std::vector<MF_NAME(FrameBuffer)*>& out);
    int RenderFrame(MF_NAME(FrameBuffer)* buffer);
    int PollEvents();
    // Waits for and releases the mutex Close and Reset share.
    int TouchMutex();

    void ReturnPictures(MF_NAME(FrameCompletionInterface)* owner) override;

    static bool RenderProcess(void* renderer);

private:
    bool RenderOne();
    bool SetUp();
    // Whether the format draws into a window at all.
    bool Shows() const;
    // Counts a picture from RenderFrame until its hand-back has returned.
    void Hold(MF_NAME(FrameCompletionInterface)* owner);
    void Unhold(MF_NAME(FrameCompletionInterface)* owner);
    void HandBack(MF_NAME(FrameBuffer)* buffer);

    // Init parameters.
    uint32_t callerWindow_ = 0;
    int width_ = 0;
    int height_ = 0;
    VideoRenderingFormat format_ = VIDEO_RENDERING_FORMAT_DIRECT3D9;

    std::mutex setUpLock_;
    std::condition_variable setUpDone_;
    bool started_ = false;
    bool setUpFinished_ = false; // under setUpLock_
    std::atomic<bool> running_{false}; // the window exists and the thread draws
    // Set at destruction and when the set-up failed: nothing consumes the
    // render queue any more.
    std::atomic<bool> stopped_{false};
    // Destruction waits for the callers inside RenderFrame to leave the queue.
    CallerGuard callers_;
    std::mutex closeResetMutex_;

    std::mutex heldLock_;
    std::condition_variable handedBack_;
    std::unordered_map<MF_NAME(FrameCompletionInterface)*, int> held_; // pictures per owner, under heldLock_

    std::unique_ptr<PresenterWindow> window_; // made and used on the renderer thread
    std::vector<MF_NAME(FrameBuffer)*> ownBuffers_; // owned with their data
    int32_t nextMemoryId_ = 1; // memory ids run on across allocations
    BlockingFrameQueue<MF_NAME(FrameBuffer)*> renderQueue_{8};
    MF_NAME(Thread) thread_;
};

} // namespace MF_NAMESPACE

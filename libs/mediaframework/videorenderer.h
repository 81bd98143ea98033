// The library's exported video renderer: shows decoded NV12 pictures in a
// window of its own, aspect-correct with black bars, on a thread of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/platform/frametypes.h"

namespace MF_NAMESPACE {

// The presentation path a host asks for. Every value presents through the one
// system-memory presenter here: NV12 letterboxed (0), NV12 over the whole
// window (5, Google Cast build), YV12 letterboxed (1, Google Cast build); any
// other value shows nothing in the Google Cast build.
enum VideoRenderingFormat : int32_t {
    VIDEO_RENDERING_FORMAT_DIRECT3D9 = 0,
    VIDEO_RENDERING_FORMAT_YUV = 1,
    VIDEO_RENDERING_FORMAT_DIRECT3D11 = 5,
};

class MF_NAME(X11VideoRenderer);

// AllocateMemory answers a video decoder's CBAllocateVideo, so the decoder
// writes into buffers this renderer owns and draws from; RenderFrame queues a
// picture for the renderer thread, which hands it back through its owner once
// drawn. Key "1" in the window enters full screen, any key leaves it.
class MF_EXPORT MF_NAME(VideoRenderer) {
public:
    MF_NAME(VideoRenderer)();
    ~MF_NAME(VideoRenderer)();
    MF_NAME(VideoRenderer)(const MF_NAME(VideoRenderer)&) = delete;
    MF_NAME(VideoRenderer)& operator=(const MF_NAME(VideoRenderer)&) = delete;

    // Starts the renderer thread and waits for its window: 0 once it is up,
    // -1 when the window could not be made (or Init ran before). A non-null
    // window is an X window id to draw into; `second` is not read.
    int Init(void* window, void* second, int width, int height, VideoRenderingFormat format);
    int AllocateMemory(CBVideoDataStruct_ description, int count, std::vector<MF_NAME(FrameBuffer)*>& out);
    // Queues a picture, waiting while 9 wait; -1 when the renderer closes
    // during the wait or its thread is not running (the buffer stays with the
    // caller).
    int RenderFrame(MF_NAME(FrameBuffer)* buffer);
    // A malloc copy of the picture's bytes (the caller frees it): the row count
    // comes from the caller through the buffer (FrameRowCount), the pitch goes
    // back the same way. Null when the buffer has no bytes for that height.
    void* GetFrameBuffer(MF_NAME(FrameBuffer)* buffer);
    int Close();
    int Reset(int, int);
    int PollEvents();
    int SetWindowName(std::wstring name);
    int ClearWindow();
    int SetWindowResolution(int width, int height);
    void Pause(bool pause);
    void FreeMemory(std::vector<MF_NAME(FrameBuffer)*>& buffers);
    double GetCurrentPlaybackTime();

private:
    MF_NAME(X11VideoRenderer)* renderer_ = nullptr; // owned
};

} // namespace MF_NAMESPACE

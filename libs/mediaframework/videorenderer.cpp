/*
 * Plays decoded pictures into a window on one dedicated thread, while the exported class forwards
 * host calls to the object that owns that thread. A picture is counted against its owner in
 * RenderFrame, waits in renderQueue_, is drawn by RenderOne and goes back through the owner's
 * callback, after which its count drops. Init must have succeeded before RenderFrame accepts
 * anything, because the window is created by the thread's first step. A decoder about to go calls
 * ReturnPictures, which drains the queue and waits on the same counts.
 */
#include "libs/mediaframework/videorenderer.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "libs/mediaframework/videorendererhandle.h"
#include "libs/platform/presenterwindow.h"
#include "libs/runtime/log.h"

namespace MF_NAMESPACE {

MF_NAME(X11VideoRenderer)::MF_NAME(X11VideoRenderer)()
{
    thread_.run = &MF_NAME(X11VideoRenderer)::RenderProcess;
    thread_.argument = this;
    thread_.name = "Orvanti " MF_PRODUCT_TEXT " Video Renderer Thread";
    AddPictureHolder(this);
}

MF_NAME(X11VideoRenderer)::~MF_NAME(X11VideoRenderer)()
{
    // Comes first so that no ReturnPictures can enter while the members are torn down. stopped_ is
    // set before the queue is woken, since a woken wait has to find it true to give up. The window
    // and the buffers go only after the callers have left and the thread has joined, as either
    // could still be using them.
    RemovePictureHolder(this);
    stopped_ = true;
    thread_.stop = true;
    renderQueue_.WakeAll();
    callers_.Close([this] { renderQueue_.WakeAll(); });
    thread_.Join();
    window_.reset();
    for (auto* b : ownBuffers_) {
        std::free(b->data);
        delete b;
    }
}

int MF_NAME(X11VideoRenderer)::Init(uint32_t window, int width, int height, VideoRenderingFormat format)
{
    std::unique_lock<std::mutex> lock(setUpLock_);
    if (started_) {
        MF_LOG() << "the renderer is already initialised";
        return -1;
    }
    callerWindow_ = window;
    width_ = width;
    height_ = height;
    format_ = format;
    started_ = thread_.Start();
    if (!started_) {
        stopped_ = true;
        return -1;
    }
    // The wait releases setUpLock_, which SetUp needs to publish its result. The parameters above
    // are stored before the thread starts, so SetUp reads them without the lock.
    setUpDone_.wait(lock, [this] { return setUpFinished_; });
    return running_ ? 0 : -1;
}

bool MF_NAME(X11VideoRenderer)::Shows() const
{
#ifdef MF_WITH_YV12
    return format_ == VIDEO_RENDERING_FORMAT_DIRECT3D9 || format_ == VIDEO_RENDERING_FORMAT_DIRECT3D11 ||
           format_ == VIDEO_RENDERING_FORMAT_YUV;
#else
    return true;
#endif
}

// Runs on the renderer thread and creates the window outside the lock. A format that shows nothing
// still counts as success with no window: its pictures are then queued and handed back undrawn.
bool MF_NAME(X11VideoRenderer)::SetUp()
{
    std::unique_ptr<PresenterWindow> window;
    bool ok = true;
    if (Shows()) {
        window = std::make_unique<PresenterWindow>();
        ok = window->Create(callerWindow_, width_, height_, MF_PRODUCT_TEXT " Renderer");
    }
    std::lock_guard<std::mutex> lock(setUpLock_);
    if (ok) {
        window_ = std::move(window);
        // Set after window_ is in place, because PollEvents tests running_ before it looks at the
        // window.
        running_ = true;
    } else {
        stopped_ = true;
    }
    setUpFinished_ = true;
    setUpDone_.notify_all();
    return ok;
}

bool MF_NAME(X11VideoRenderer)::RenderProcess(void* renderer)
{
    return static_cast<MF_NAME(X11VideoRenderer)*>(renderer)->RenderOne();
}

bool MF_NAME(X11VideoRenderer)::RenderOne()
{
    if (!running_ && !SetUp())
        return false;
    MF_NAME(FrameBuffer)* buffer = nullptr;
    if (!renderQueue_.Pop(&buffer, stopped_))
        return false;
    // The buffer's current width and height decide how many bytes a draw may read: 640x480 needs
    // 640 * (480 + 240) = 460800. A picture with less memory, or none, is skipped but still handed
    // back, so its owner gets it again.
    const int64_t needed = Nv12LayoutFor(FrameWidth(*buffer), FrameHeight(*buffer)).bytes;
    if (window_ && buffer->data && needed > 0 && FrameBytes(*buffer) >= needed) {
#ifdef MF_WITH_YV12
        if (format_ == VIDEO_RENDERING_FORMAT_YUV) {
            (void)window_->Draw(static_cast<const uint8_t*>(buffer->data), FrameWidth(*buffer), FrameHeight(*buffer),
                                PresenterPicture::kYv12, PresenterPlacement::kLetterbox);
        } else if (window_->Draw(static_cast<const uint8_t*>(buffer->data), FrameWidth(*buffer),
                                 FrameHeight(*buffer), PresenterPicture::kNv12,
                                 format_ == VIDEO_RENDERING_FORMAT_DIRECT3D11 ? PresenterPlacement::kFill
                                                                              : PresenterPlacement::kLetterbox)
                   < 0) {
            std::fputs("m_hwdev->RenderFrame failed", stdout);
        }
#else
        window_->Draw(static_cast<const uint8_t*>(buffer->data), FrameWidth(*buffer), FrameHeight(*buffer),
                      PresenterPicture::kNv12, PresenterPlacement::kLetterbox);
#endif
    }
    HandBack(buffer);
    return true;
}

void MF_NAME(X11VideoRenderer)::Hold(MF_NAME(FrameCompletionInterface)* owner)
{
    std::lock_guard<std::mutex> lock(heldLock_);
    ++held_[owner];
}

void MF_NAME(X11VideoRenderer)::HandBack(MF_NAME(FrameBuffer)* buffer)
{
    // Read before the callback, since the owner may reuse the buffer as soon as it has it back.
    // The count drops only after the callback returns; otherwise ReturnPictures could let the
    // owner be destroyed while still inside it.
    MF_NAME(FrameCompletionInterface)* owner = buffer->owner;
    if (owner)
        owner->VideoFrameComplete(buffer);
    Unhold(owner);
}

void MF_NAME(X11VideoRenderer)::Unhold(MF_NAME(FrameCompletionInterface)* owner)
{
    std::lock_guard<std::mutex> lock(heldLock_);
    const auto it = held_.find(owner);
    if (it != held_.end() && --it->second == 0) {
        // An owner without pictures has no entry at all, which is the condition ReturnPictures
        // waits for.
        held_.erase(it);
        handedBack_.notify_all();
    }
}

void MF_NAME(X11VideoRenderer)::ReturnPictures(MF_NAME(FrameCompletionInterface)* owner)
{
    // Pops without waiting: an empty queue ends the drain at once.
    const std::atomic<bool> doNotWait{true};
    MF_NAME(FrameBuffer)* buffer = nullptr;
    // Takes out the pictures of other owners too, each going back to its own. With three of this
    // owner's queued and one being drawn, the loop brings its count from 4 to 1 and the wait below
    // covers the last.
    while (renderQueue_.Pop(&buffer, doNotWait))
        HandBack(buffer);
    // The one the renderer thread may be drawing right now.
    std::unique_lock<std::mutex> lock(heldLock_);
    handedBack_.wait(lock, [&] { return held_.find(owner) == held_.end(); });
}

int MF_NAME(X11VideoRenderer)::AllocateFrames(const CBVideoDataStruct_& description, int count,
                                              std::vector<MF_NAME(FrameBuffer)*>& out)
{
    // Every surface mode gets system-memory pictures of the described size.
    const int64_t capacity = std::max<int64_t>(description.size, Nv12LayoutFor(description.width, description.height).bytes);
    const bool withMemory = description.size > 0 && capacity <= INT32_MAX;
    for (int i = 0; i < count; ++i) {
        auto* b = new MF_NAME(FrameBuffer)();
        b->index = i;
        b->dataType = kNv12DataType;
#ifdef MF_WITH_YV12
        if (format_ == VIDEO_RENDERING_FORMAT_YUV)
            b->dataType = kYv12DataType;
#endif
        FrameMemoryType(*b) = kSystemMemorySurfaceMode;
        FrameWidth(*b) = description.width;
        FrameHeight(*b) = description.height;
        if (withMemory) {
            b->data = std::calloc(1, static_cast<size_t>(capacity));
            if (b->data) {
                FrameBytes(*b) = static_cast<int32_t>(capacity);
                SetFrameMemoryId(*b, nextMemoryId_++);
            }
        }
        out.push_back(b);
        ownBuffers_.push_back(b);
    }
    return static_cast<int>(out.size());
}

int MF_NAME(X11VideoRenderer)::RenderFrame(MF_NAME(FrameBuffer)* buffer)
{
    // Nothing would ever take the picture from the queue.
    CallerGuard::Scope inside(callers_);
    if (!inside || !buffer || !running_ || stopped_)
        return -1;
    // Counted before the push, because the renderer thread may draw and hand back the picture
    // before Push returns. Counting afterwards would leave an entry that nothing removes, and
    // ReturnPictures would wait on it forever.
    Hold(buffer->owner);
    if (renderQueue_.Push(buffer, stopped_))
        return 0;
    // The picture was not queued and stays with the caller, so only the count is undone and no
    // callback is made.
    Unhold(buffer->owner);
    return -1;
}

int MF_NAME(X11VideoRenderer)::PollEvents()
{
    if (running_ && window_)
        window_->PollEvents();
    return 0;
}

int MF_NAME(X11VideoRenderer)::TouchMutex()
{
    std::lock_guard<std::mutex> lock(closeResetMutex_);
    return 0;
}

MF_NAME(VideoRenderer)::MF_NAME(VideoRenderer)() : renderer_(new MF_NAME(X11VideoRenderer)()) {}

MF_NAME(VideoRenderer)::~MF_NAME(VideoRenderer)()
{
    delete renderer_;
}

int MF_NAME(VideoRenderer)::Init(void* window, void* /*second*/, int width, int height, VideoRenderingFormat format)
{
    if (!renderer_)
        return -1;
    // The pointer's value is itself the window id and is never dereferenced; null becomes 0.
    return renderer_->Init(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), width, height, format);
}

int MF_NAME(VideoRenderer)::AllocateMemory(CBVideoDataStruct_ description, int count,
                                           std::vector<MF_NAME(FrameBuffer)*>& out)
{
    return renderer_ ? renderer_->AllocateFrames(description, count, out) : 0;
}

int MF_NAME(VideoRenderer)::RenderFrame(MF_NAME(FrameBuffer)* buffer)
{
    return renderer_ ? renderer_->RenderFrame(buffer) : -1;
}

void* MF_NAME(VideoRenderer)::GetFrameBuffer(MF_NAME(FrameBuffer)* buffer)
{
    if (!renderer_ || !buffer || !buffer->data)
        return nullptr;
    const int32_t rows = FrameRowCount(*buffer);
    const int32_t pitch = Nv12LayoutFor(FrameWidth(*buffer), FrameHeight(*buffer)).pitch;
    // For a width of 1920, 1080 rows give 3110400 bytes. Asking for 1088 rows gives 3133440, which
    // a buffer of 3110400 bytes refuses with null.
    const int64_t bytes = int64_t{pitch} * rows * 3 / 2;
    // The height comes from the caller: never copy past the picture's bytes.
    if (rows <= 0 || bytes <= 0 || bytes > FrameBytes(*buffer))
        return nullptr;
    void* copy = std::malloc(static_cast<size_t>(bytes));
    if (!copy)
        return nullptr;
    std::memcpy(copy, buffer->data, static_cast<size_t>(bytes));
    SetCopiedPitch(*buffer, pitch);
    return copy;
}

// Leaves the thread, the window and queued pictures as they are; they end with the destructor.
int MF_NAME(VideoRenderer)::Close()
{
    return renderer_ ? renderer_->TouchMutex() : -1;
}

int MF_NAME(VideoRenderer)::Reset(int, int)
{
    return renderer_ ? renderer_->TouchMutex() : -1;
}

int MF_NAME(VideoRenderer)::PollEvents()
{
    return renderer_ ? renderer_->PollEvents() : 0;
}

int MF_NAME(VideoRenderer)::SetWindowName(std::wstring /*name*/)
{
    return renderer_ ? 0 : -1;
}

int MF_NAME(VideoRenderer)::ClearWindow()
{
    return renderer_ ? 0 : -1;
}

int MF_NAME(VideoRenderer)::SetWindowResolution(int, int)
{
    return renderer_ ? 0 : -1;
}

void MF_NAME(VideoRenderer)::Pause(bool) {}

// Frees nothing: the buffers remain in ownBuffers_, where the renderer thread may still draw from
// them, until the renderer is destroyed.
void MF_NAME(VideoRenderer)::FreeMemory(std::vector<MF_NAME(FrameBuffer)*>&) {}

double MF_NAME(VideoRenderer)::GetCurrentPlaybackTime()
{
    return 0.0;
}

} // namespace MF_NAMESPACE

// The engine's one view of a player module (HLS or progressive MP4). Modules
// also implement PelorusFrameCompletionInterface, through which the host hands
// back the buffers they lent it.
#pragma once

#include <atomic>

namespace orvanti::pelorus::sdk {

class RzStreamingModule {
public:
    virtual ~RzStreamingModule();

    // 0 when the media is open and ready to start, negative on failure.
    virtual int Init(const char* url) = 0;
    // A flag of the caller's (the player's) that also ends the fetches of
    // Init within one read wait; set before Init.
    void SetInitAbort(const std::atomic<bool>* abort) { initAbort_ = abort; }
    // Seconds.
    virtual double GetDuration() = 0;
    // Seconds: the time of the last frame handed to the host (or a pending seek target).
    virtual double GetPosition() = 0;
    virtual bool HasAudio() = 0;
    virtual bool HasVideo() = 0;
    virtual int Release() = 0;
    // Starts the workers; a running module is left as it is.
    virtual int Start() = 0;
    // Stops and joins the workers; Start may follow.
    virtual int Stop() = 0;
    // Seconds; a negative position does nothing and gives 0. Start follows.
    virtual int Seek(double position) = 0;
    // The video rotation code for the host's video description.
    virtual int GetVideoInfo() = 0;

protected:
    const std::atomic<bool>* initAbort_ = nullptr;
};

} // namespace orvanti::pelorus::sdk

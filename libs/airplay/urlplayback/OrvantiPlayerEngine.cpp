/*
 * Runs playback of one URL by choosing an HLS or MP4 streaming module, opening it and steering it.
 * Start hands the URL to a worker thread, which probes it, opens the module without the lock,
 * installs it under lock_ and then plays it unless a manual start was asked for. Play, Pause and
 * the seeks have no effect until ready_ is set. abort_ is how Start and Close tell a set-up in
 * progress to give up, and it is tested again under lock_ before the worker installs its module.
 */
#include "libs/airplay/urlplayback/OrvantiPlayerEngine.h"

#include <cmath>
#include <utility>

#include "libs/airplay/FetchMediaUrl.h"
#include "libs/airplay/OrvantiInitDeinitListener.h"
#include "libs/airplay/urlplayback/FetchTargetPolicy.h"
#include "libs/airplay/urlplayback/RzHLSStreamingModule.h"
#include "libs/airplay/urlplayback/RzStreamingModule.h"
#include "libs/airplay/urlplayback/mp4/RzMp4StreamingModule.h"
#include "libs/runtime/log.h"
#include "libs/runtime/statefile.h"

namespace orvanti::pelorus::sdk {

namespace {
bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}
} // namespace

OrvantiPlayerEngine::OrvantiPlayerEngine(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener)
    : host_(host)
    , listener_(listener)
{
}

OrvantiPlayerEngine::~OrvantiPlayerEngine()
{
    (void)Close();
    std::unique_ptr<RzStreamingModule> module;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Only the pointer is taken under the lock; the module's Release then runs without it.
        module = std::move(module_);
    }
    Retire(std::move(module));
}

// The fallback when the probe gives no usable kind. The order decides: a URL holding both "m3u8"
// and ".mp4" counts as HLS. The media domain comes last and is skipped when empty, since an empty
// word would be found in every URL.
int OrvantiPlayerEngine::ModuleForUrlText(const std::string& url, const std::string& mediaDomain)
{
    // The substring tests alone would let an ftp URL holding "http" through.
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0)
        return kMediaUrlUnknown;
    if (Contains(url, "m3u8"))
        return kMediaUrlHls;
    for (const char* word : {".mp4", ".mov", ".m4v", ".MP4", ".MOV", ".M4V", "=html5"})
        if (Contains(url, word))
            return kMediaUrlMp4;
    if (!mediaDomain.empty() && Contains(url, mediaDomain.c_str()))
        return kMediaUrlMp4;
    return kMediaUrlUnknown;
}

// Blocks until the worker has ended. The caller's pointer is cleared through the reference, so a
// second call does nothing.
void OrvantiPlayerEngine::JoinWorker(ThreadHandle*& worker)
{
    if (!worker)
        return;
    (void)ThreadHandle::Join(worker);
    (void)ThreadHandle::Free(worker);
    worker = nullptr;
}

// Takes ownership: the module is released and then destroyed on return. Null is accepted, so
// callers can pass on whatever a swap left them. Call it without lock_.
void OrvantiPlayerEngine::Retire(std::unique_ptr<RzStreamingModule> module)
{
    if (module)
        (void)module->Release();
}

int OrvantiPlayerEngine::Start(const char* url, int bandwidthCap, bool manualStart, double startPosition)
{
    if (startWorker_) {
        abort_ = true;
        JoinWorker(startWorker_);
    }
    // Cleared only after the join; earlier, the previous worker could miss the abort and install
    // its module for the old URL.
    abort_ = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        bandwidthCap_ = bandwidthCap;
        ready_ = false;
        // A NaN or infinite start position becomes -1, which OpenModule takes as no initial seek.
        startPosition_ = std::isfinite(startPosition) ? startPosition : -1.0;
        manualStart_ = manualStart;
        url_ = url ? url : "";
    }
    startWorker_ = ThreadHandle::Create(&StartProcess, this);
    if (!startWorker_)
        MF_LOG() << "start worker not created";
    return 0;
}

int OrvantiPlayerEngine::StartProcess(void* engine)
{
    return static_cast<OrvantiPlayerEngine*>(engine)->PlayerInitProccess();
}

std::unique_ptr<RzStreamingModule> OrvantiPlayerEngine::OpenModule(int kind, const std::string& url, int cap,
                                                                   double startPosition)
{
    std::unique_ptr<RzStreamingModule> module;
    if (kind == kMediaUrlHls)
        module = std::make_unique<RzHLSStreamingModule>(host_, listener_, cap);
    else
        module = std::make_unique<RzMp4StreamingModule>(host_, listener_);
    // Close's abort ends the set-up's fetches within one read wait.
    module->SetInitAbort(&abort_);
    if (module->Init(url.c_str()) < 0) {
        MF_LOG_AS("orvanti::pelorus::sdk::OrvantiPlayerEngine::PlayerInitProccess")
            << (kind == kMediaUrlHls ? "HLS Player Init Failed" : "MP4 Player Init Failed");
        (void)module->Release();
        return nullptr;
    }
    // The module is still ours alone, so its first seek needs no lock.
    if (startPosition >= 0.0) {
        // The start position is a fraction of the whole duration: 0.5 of 120.7 gives trunc(120.7)
        // * 0.5 = 60. Targets below kMinStartSeconds are not worth a seek, and playback then
        // begins at the start.
        const auto target = static_cast<int>(std::trunc(module->GetDuration()) * startPosition);
        if (target >= kMinStartSeconds)
            (void)module->Seek(target);
    }
    return module;
}

int OrvantiPlayerEngine::PlayerInitProccess()
{
    std::string url;
    int cap = kDefaultBandwidthCap;
    double startPosition = -1.0;
    {
        // The settings are copied so that the probe and the opening, which may wait on the
        // network, run without the lock and leave the other calls free.
        std::lock_guard<std::mutex> lock(lock_);
        url = url_;
        cap = bandwidthCap_;
        startPosition = startPosition_;
    }
    if (const char* why = FetchTargetPolicy::RefuseUrl(url.c_str())) {
        MF_LOG() << "URL refused: " << why;
        return 0;
    }
    int kind = FetchMediaUrl(url.c_str(), &abort_);
    if (kind != kMediaUrlHls && kind != kMediaUrlMp4) {
        MF_LOG() << "Url Identifier Stream type detection failed";
        kind = ModuleForUrlText(url, PelorusStateValue(kMediaDomainKey, ""));
        if (kind == kMediaUrlUnknown)
            return 0;
    }
    if (abort_)
        return 0;
    std::unique_ptr<RzStreamingModule> module = OpenModule(kind, url, cap, startPosition);
    if (!module)
        return 0;
    bool play = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // A close or a newer start while the module opened: it is not wanted.
        if (!abort_) {
            // After the swap `module` holds the replaced module, if there was one; when aborted it
            // still holds the new one. Either way Retire below disposes of it.
            std::swap(module, module_);
            pendingSeek_ = -1.0;
            state_ = kStateLoaded;
            ready_ = true;
            play = !manualStart_;
        }
    }
    Retire(std::move(module));
    // Play takes lock_ itself, and a std::mutex must not be locked twice by one thread, so the
    // choice is carried out of the block in `play`.
    if (play)
        (void)Play();
    return 0;
}

// Opens an HLS module from playlist texts on the caller's thread, without probe or worker. It
// marks the start as manual and never calls Play, so the caller must. When the set-up fails, a
// module installed earlier stays in place.
int OrvantiPlayerEngine::initWithM3u8Buffer(const char* master, int masterLength, const char* video,
                                            int videoLength, const char* audio, int audioLength)
{
    int cap = kDefaultBandwidthCap;
    {
        std::lock_guard<std::mutex> lock(lock_);
        ready_ = true;
        manualStart_ = true;
        cap = bandwidthCap_;
    }
    auto module = std::make_unique<RzHLSStreamingModule>(host_, listener_, cap);
    // As for a module opened by URL: Close's abort ends the set-up's fetches.
    module->SetInitAbort(&abort_);
    if (module->InitWithBuffers(master, masterLength, video, videoLength, audio, audioLength) < 0) {
        MF_LOG() << "HLS Player Init Failed";
        (void)module->Release();
        return -1;
    }
    // Rewrapped as a pointer to the base class, because std::swap needs both sides to have the
    // type of module_.
    std::unique_ptr<RzStreamingModule> old(module.release());
    {
        std::lock_guard<std::mutex> lock(lock_);
        std::swap(old, module_);
        state_ = kStateLoaded;
    }
    Retire(std::move(old));
    return 0;
}

// Read when a module is next opened; the one now playing is not told, and Start replaces the value
// with its own argument.
void OrvantiPlayerEngine::SetBandwidthCap(int cap)
{
    std::lock_guard<std::mutex> lock(lock_);
    bandwidthCap_ = cap;
}

int OrvantiPlayerEngine::Play()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!ready_ || state_ == kStatePlaying)
        return 0;
    // Set by PauseAt, which stopped the module, so it must be positioned and started again. Going
    // back to -1 lets PauseAt be used anew. The state is still paused, so the branch below then
    // only notifies the host.
    if (resumePosition_ > 0.0f) {
        if (!module_)
            return -1;
        (void)module_->Seek(resumePosition_);
        (void)module_->Start();
        resumePosition_ = -1.0f;
    }
    // Pause leaves the module started, so leaving that state needs no Start here.
    if (state_ == kStatePaused) {
        if (host_)
            host_->CBNotify(ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING);
    } else {
        if (!module_)
            return -1;
        (void)module_->Start();
    }
    state_ = kStatePlaying;
    return 0;
}

int OrvantiPlayerEngine::Pause()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!ready_)
        return 0;
    if (state_ != kStatePlaying)
        return -1;
    state_ = kStatePaused;
    if (host_)
        host_->CBNotify(ENUM_INTERFACE_NOTIFY_PLAYER_PAUSED);
    return 0;
}

int OrvantiPlayerEngine::PauseAt()
{
    std::lock_guard<std::mutex> lock(lock_);
    // A position already saved means PauseAt is in force; a second call must not overwrite it with
    // that of a stopped module.
    if (resumePosition_ >= 0.0f || !module_)
        return -1;
    state_ = kStatePaused;
    // Read before Stop, while the module is still at the place to resume from.
    resumePosition_ = static_cast<float>(module_->GetPosition());
    (void)module_->Stop();
    if (host_)
        host_->CBNotify(ENUM_INTERFACE_NOTIFY_PLAYER_PAUSED);
    return 0;
}

int OrvantiPlayerEngine::GetState()
{
    std::lock_guard<std::mutex> lock(lock_);
    return state_;
}

bool OrvantiPlayerEngine::HasModule()
{
    std::lock_guard<std::mutex> lock(lock_);
    return module_ != nullptr;
}

// Seeks on the caller's thread and holds the lock throughout. The module is started again but
// state_ is left alone, so a paused player still reports paused.
int OrvantiPlayerEngine::Seek(double position)
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!ready_ || !module_)
        return 0;
    (void)module_->Seek(position);
    (void)module_->Start();
    seekFinished_ = true;
    pendingSeek_ = -1.0;
    return 0;
}

int OrvantiPlayerEngine::SeekProcess(void* argument)
{
    auto* engine = static_cast<OrvantiPlayerEngine*>(argument);
    std::lock_guard<std::mutex> lock(engine->lock_);
    // SeekAsync checks only ready_, which initWithM3u8Buffer sets before its module is installed,
    // so there may be none here.
    if (engine->module_) {
        (void)engine->module_->Seek(engine->pendingSeek_);
        (void)engine->module_->Start();
    }
    engine->seekFinished_ = true;
    engine->pendingSeek_ = -1.0;
    return 0;
}

void OrvantiPlayerEngine::SeekAsync(double position)
{
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!ready_)
            return;
    }
    // A request made while another is running is dropped, not queued: with a seek to 10 in
    // progress, one to 20 is lost.
    if (seekWorker_ && !seekFinished_)
        return;
    JoinWorker(seekWorker_);
    {
        std::lock_guard<std::mutex> lock(lock_);
        pendingSeek_ = position;
    }
    // Cleared before the thread exists; done after, it could wipe out the true set by a quick
    // worker, and later seeks would be dropped.
    seekFinished_ = false;
    seekWorker_ = ThreadHandle::Create(&SeekProcess, this);
    if (!seekWorker_) {
        MF_LOG() << "seek worker not created";
        seekFinished_ = true;
    }
}

double OrvantiPlayerEngine::GetDuration()
{
    std::lock_guard<std::mutex> lock(lock_);
    if (!ready_ || !module_)
        return 0.0;
    return module_->GetDuration();
}

int OrvantiPlayerEngine::Close()
{
    // First, so that a probe still waiting on the network gives up.
    abort_ = true;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Only a player from kStateLoaded up to, but not including, kStateClosed is closed here,
        // so a second Close returns -1.
        if (state_ < kStateLoaded || state_ >= kStateClosed)
            return -1;
    }
    // Both workers take the lock: wait for them without it.
    JoinWorker(startWorker_);
    JoinWorker(seekWorker_);
    std::lock_guard<std::mutex> lock(lock_);
    // The module is stopped but kept; it is released by the destructor or when another one takes
    // its place.
    if (module_)
        (void)module_->Stop();
    state_ = kStateClosed;
    return 0;
}

} // namespace orvanti::pelorus::sdk

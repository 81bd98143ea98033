// Plays one media URL (or one set of playlist texts) through the streaming
// module that fits it. The module delivers frames and most notifications to
// the host itself; the engine turns play, rate, scrub and stop requests into
// module calls. The lock is never held while the network is waited on: the
// module is opened outside it and installed under it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "libs/airplay/public/PelorusInterface.h"
#include "libs/runtime/thread.h"

namespace orvanti::pelorus::sdk {

class OrvantiInitDeinitListener;
class RzStreamingModule;

class OrvantiPlayerEngine {
public:
    static constexpr int kStateLoaded = 0;
    static constexpr int kStatePlaying = 1;
    static constexpr int kStatePaused = 2;
    static constexpr int kStateClosed = 3;
    static constexpr int kDefaultBandwidthCap = 2000000;
    // Starts closer to the beginning than this play from the beginning.
    static constexpr int kMinStartSeconds = 2;
    // State-file key of the media servers' domain that the URL test accepts.
    static constexpr const char* kMediaDomainKey = "urlplayer/mediadomain";

    OrvantiPlayerEngine(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener);
    ~OrvantiPlayerEngine();
    OrvantiPlayerEngine(const OrvantiPlayerEngine&) = delete;
    OrvantiPlayerEngine& operator=(const OrvantiPlayerEngine&) = delete;

    // Never waits for the network; always 0.
    int Start(const char* url, int bandwidthCap, bool manualStart, double startPosition);
    int PlayerInitProccess();
    int initWithM3u8Buffer(const char* master, int masterLength, const char* video, int videoLength,
                           const char* audio, int audioLength);
    int Play();
    int Pause();
    int PauseAt();
    int GetState();
    int Seek(double position);
    void SeekAsync(double position);
    // Seconds; 0.0 before a module is installed.
    double GetDuration();
    int Close();

    // Bits per second for the HLS variant choice of initWithM3u8Buffer.
    void SetBandwidthCap(int cap);
    // True once a module is installed.
    bool HasModule();

    // Which module the URL text points to when the probe found nothing:
    // kMediaUrlHls, kMediaUrlMp4 or kMediaUrlUnknown. Only http and https
    // URLs get a module.
    [[nodiscard]] static int ModuleForUrlText(const std::string& url, const std::string& mediaDomain);

private:
    static int StartProcess(void* engine);
    static int SeekProcess(void* engine);
    static void JoinWorker(ThreadHandle*& worker);
    // Opens a module of `kind` for the URL without the lock; null on failure.
    std::unique_ptr<RzStreamingModule> OpenModule(int kind, const std::string& url, int cap, double startPosition);
    void Retire(std::unique_ptr<RzStreamingModule> module);

    PelorusConnectionInterface* host_;
    OrvantiInitDeinitListener* listener_;
    ThreadHandle* startWorker_ = nullptr;
    ThreadHandle* seekWorker_ = nullptr;
    std::atomic<bool> seekFinished_{true};
    std::unique_ptr<RzStreamingModule> module_;
    int state_ = kStateLoaded;
    std::mutex lock_;
    std::atomic<bool> abort_{false};
    double pendingSeek_ = -1.0;
    double startPosition_ = -1.0;
    std::string url_;
    bool ready_ = false;
    float resumePosition_ = -1.0f;
    bool manualStart_ = false;
    int bandwidthCap_ = kDefaultBandwidthCap;
};

} // namespace orvanti::pelorus::sdk

// The URL player's HTTP Live Streaming module: loads the playlists, picks the
// variant and the alternate audio, learns which media the stream holds, and
// plays transport-stream or fragmented-MP4 segments on threads of its own
// (download workers feeding processing threads that lend frames to the host).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/airplay/OrvantiInitDeinitListener.h"
#include "libs/airplay/public/PelorusInterface.h"
#include "libs/airplay/urlplayback/HlsFragmentParser.h"
#include "libs/airplay/urlplayback/HlsFrameOutput.h"
#include "libs/airplay/urlplayback/HlsSegmentQueue.h"
#include "libs/airplay/urlplayback/HlsStreamProcessor.h"
#include "libs/airplay/urlplayback/M3u8Parser.h"
#include "libs/airplay/urlplayback/RzStreamingModule.h"
#include "libs/runtime/callerguard.h"

namespace orvanti::pelorus::sdk {

class RzHLSStreamingModule : public RzStreamingModule, public PelorusFrameCompletionInterface {
public:
    // Most bytes the master probe reads of one segment.
    static constexpr size_t kProbeBytesPerSegment = 1024 * 1024;
    // Largest movie box taken from the start of a fragmented presentation.
    static constexpr size_t kMaxMovieBoxBytes = 16 * 1024 * 1024;

    RzHLSStreamingModule(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener, int bandwidthCap);
    ~RzHLSStreamingModule() override;
    RzHLSStreamingModule(const RzHLSStreamingModule&) = delete;
    RzHLSStreamingModule& operator=(const RzHLSStreamingModule&) = delete;

    int Init(const char* url) override;
    // The flag that ends the set-up's fetches: the player's when it gave one.
    const std::atomic<bool>* InitAbort() const { return initAbort_ ? initAbort_ : &stop_; }
    // Texts the caller fetched; the media and alternate texts may be null.
    int InitWithBuffers(const char* master, int masterLength, const char* media, int mediaLength,
                        const char* alternate, int alternateLength);
    double GetDuration() override { return duration_; }
    double GetPosition() override;
    bool HasAudio() override { return audioTrack_ >= 0; }
    bool HasVideo() override { return videoTrack_ >= 0; }
    int Release() override { return 0; }
    int Start() override;
    int Stop() override;
    int Seek(double position) override;
    int GetVideoInfo() override { return 0; }

    void VideoFrameComplete(PelorusFrameBuffer* buffer) override;
    void AudioFrameComplete(PelorusFrameBuffer* buffer) override;

    // A new URL for `reference` against `base`; empty for none.
    static std::string ResolveUrl(const std::string& base, const std::string& reference);

    bool Fragmented() const { return fragmented_; }
    bool HasAlternateAudio() const { return hasAlternate_; }
    size_t MainCursor() const { return mainCursor_; }
    // The variant chosen by the last Init, -1 when none.
    int ChosenVariant() const { return chosenVariant_; }

    // Fills the parameter sets, the AudioSpecificConfig and the tracks' time
    // scales from a movie box (its header included).
    void ReadMovieBox(const uint8_t* data, size_t size);
    // Appends one record per sample of `track` in the segment's fragments.
    static int ParseFragments(const uint8_t* data, size_t size, const HlsFragmentTrack& track,
                              std::vector<HlsFragmentSample>* samples, double segmentStart);
    const HlsMovieSetup& Movie() const { return movie_; }

private:
    enum class Stream { kMain, kAlternate };

    void ResetRecords();
    int Fail();
    std::string RenditionUrl(const std::string& uri) const;
    bool LoadAlternate(const char* text, int length);
    void ProbeMaster();
    bool FetchSegmentStart(M3u8Parser* record, const std::string& baseUrl);
    void StopThreads(bool all);
    void Notify(PelorusIntefaceNotifyType_ type);

    void ProcessThread(HlsStreamProcessor::Role role);
    void DownloadProcess(Stream stream, const std::atomic<bool>* stop);

    // Fragmented MP4: the processing thread and its two download workers.
    void ItunesProcess();
    void FragmentDownloadProcess(const std::atomic<bool>* stop) { FragmentDownload(Stream::kMain, stop); }
    void AltFragmentDownloadProcess(const std::atomic<bool>* stop) { FragmentDownload(Stream::kAlternate, stop); }
    void FragmentDownload(Stream stream, const std::atomic<bool>* stop);
    bool Paced(HlsStreamProcessor::Role role) const;

    PelorusConnectionInterface* host_;
    OrvantiInitDeinitListener* listener_;
    int bandwidthCap_;

    M3u8Parser master_;
    M3u8Parser media_;
    M3u8Parser alternate_;
    M3u8Parser* active_ = nullptr;
    std::string mediaUrl_;
    std::string alternateUrl_;
    double duration_ = 0.0;
    int audioTrack_ = -1;
    int videoTrack_ = -1;
    bool fragmented_ = false;
    bool hasAlternate_ = false;
    int chosenVariant_ = -1;

    size_t mainCursor_ = 0;
    size_t alternateCursor_ = 0;
    HlsSegmentQueue mainQueue_;
    HlsSegmentQueue alternateQueue_;
    // Both queues' share of the media budget.
    MediaBudget::Account budget_;

    std::atomic<bool> stop_{false};
    HlsFrameOutput output_;
    HlsPlaybackClock clock_;
    HlsCodecSetup codecs_;
    // Written by Init (FetchSegmentStart), read by ItunesProcess after Start.
    HlsMovieSetup movie_;
    std::thread itunesThread_;
    // Set by a fragment worker once it has queued the last segment of its list.
    std::atomic<bool> mainListDone_{false};
    std::atomic<bool> alternateListDone_{false};
    std::thread processThread_;
    std::thread videoThread_;
    std::thread audioThread_;
    CallerGuard completions_;
};

} // namespace orvanti::pelorus::sdk

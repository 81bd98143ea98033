/*
 * Runs playback of one MP4 URL. Init opens the file and checks its tracks, Start or Seek creates a
 * worker thread, and the worker sends the codec configurations, starts up to two feeder threads
 * and fills their packet queues. The worker uses the demuxer without a lock, so Init refuses while
 * a worker exists, and Seek and Release stop it first. stopFlag ends the threads: StopWorker sets
 * it, wakes the places where they may wait and joins the worker, which itself joins the feeders.
 * Stop leaves the demuxer open for a later worker.
 */
#include "libs/airplay/urlplayback/mp4/RzMp4StreamingModule.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "libs/airplay/urlplayback/mp4/Mp4StartCodes.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {
// Compared with the codec id that GetTrackInfo reports; an audio or video track with another id
// makes ReadTracks refuse the whole file.
constexpr uint32_t kAacCodecId = 2048;
constexpr uint32_t kH264CodecId = 384;
// Between reads that found nothing yet (a sample not downloaded in time).
constexpr auto kReadRetry = std::chrono::milliseconds(2);
// Between looks at the queues while the feeders drain them at the end.
constexpr auto kDrainCheck = std::chrono::milliseconds(20);
} // namespace

RzMp4StreamingModule::RzMp4StreamingModule(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener)
    : connectionInterface(host)
    , listener_(listener)
    , source_(
          [this] {
              // This call uses idleLock_ and idleWake_, which are declared after source_ and so
              // are destroyed before it. The destructor therefore has to end the download through
              // Release before the members go.
              MF_LOG() << "the server refused the rest of the file";
              Notify(ENUM_INTERFACE_NOTIFY_INTERNAL_ERROR);
              std::lock_guard<std::mutex> lock(idleLock_);
              idleWake_.notify_all();
          },
          &stopFlag)
    , output_(host, listener, this, &stopFlag)
{
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_LOADING);
}

RzMp4StreamingModule::~RzMp4StreamingModule()
{
    (void)Release();
    // A host thread may still be inside a completion call.
    completions_.Close([this] { output_.WakeAll(); });
}

void RzMp4StreamingModule::Notify(PelorusIntefaceNotifyType_ type)
{
    if (connectionInterface)
        connectionInterface->CBNotify(type);
}

// Puts the module back into the unopened state: with demuxer_ null, Start and Seek do nothing. The
// result is always -1, so Init can return the call directly.
int RzMp4StreamingModule::Fail(const char* why)
{
    MF_LOG() << why;
    source_.Release();
    demuxer_.reset();
    videoTrackIndex = audioTrackIndex = -1;
    videoConfig_.clear();
    audioConfig_.clear();
    return -1;
}

// Refused while a worker exists, because the worker reads demuxer_, source_ and the track fields
// without taking controlLock_.
int RzMp4StreamingModule::Init(const char* url)
{
    std::lock_guard<std::mutex> control(controlLock_);
    if (!url || worker_)
        return -1;
    source_.Reset(url);
    source_.SetPlayerAbort(initAbort_);
    // The player's flag ends only the set-up's fetches.
    struct Unset {
        Mp4MediaSource& source;
        ~Unset() { source.SetPlayerAbort(nullptr); }
    } unset{source_};
    videoTrackIndex = audioTrackIndex = -1;
    rotation_ = 0;
    demuxer_ = urlplayback::Mp4Demuxer::Open(source_.Callbacks(), nullptr, &rotation_);
    if (!demuxer_ || !source_.DataReady())
        return Fail("the file could not be opened");
    // The demuxer counts in microseconds and the host in seconds: 90500000 becomes 90.5.
    duration_ = double(demuxer_->Duration()) / 1000000.0;
    if (!ReadTracks())
        return Fail("the file has no playable track");
    return 0;
}

// Picks the tracks to play and derives the configurations and buffer sizes Worker uses. Tracks of
// other kinds are passed over, and when several tracks share a kind the last one wins.
bool RzMp4StreamingModule::ReadTracks()
{
    for (uint32_t i = 0; i < demuxer_->TrackCount(); ++i) {
        int kind = 0;
        uint32_t codec = 0;
        if (demuxer_->GetTrackInfo(i, &kind, &codec) != 0)
            continue;
        const bool audio = kind == urlplayback::kMp4KindAudio;
        const bool video = kind == urlplayback::kMp4KindVideo;
        // One audio or video track with another codec rejects the file, even if a playable track
        // was already found.
        if ((audio && codec != kAacCodecId) || (video && codec != kH264CodecId)) {
            MF_LOG() << "track " << i << " has codec " << codec << ", which is not played";
            videoTrackIndex = audioTrackIndex = -1;
            return false;
        }
        if (audio)
            audioTrackIndex = int32_t(i);
        if (video)
            videoTrackIndex = int32_t(i);
    }
    if (audioTrackIndex < 0 && videoTrackIndex < 0)
        return false;

    if (audioTrackIndex >= 0) {
        const urlplayback::Mp4CodecRecord* record = demuxer_->GetCodecRecord(uint32_t(audioTrackIndex));
        const uint8_t* config = demuxer_->GetCodecConfig(uint32_t(audioTrackIndex));
        if (config) {
            size_t length = demuxer_->GetCodecConfigSize(uint32_t(audioTrackIndex));
            if (length == 0)
                length = 2;
            if (length > kMp4MaxAudioConfigBytes) {
                MF_LOG() << "audio configuration of " << length << " bytes";
                return false;
            }
            audioConfig_.assign(config, config + length);
        } else {
            // Without a stored configuration, one is built from the sample rate and channel count
            // of the codec record.
            audioConfig_ = Mp4BuildAacConfig(record->sampleRate, record->channelCount);
        }
    }
    // Set again on each call, since the members may still hold values from an earlier file and an
    // audio-only file never reaches the video branch.
    nalLengthSize_ = 4;
    videoBufferSize_ = kVideoBufferBytes;
    if (videoTrackIndex >= 0) {
        const urlplayback::Mp4CodecRecord* record = demuxer_->GetCodecRecord(uint32_t(videoTrackIndex));
        const uint8_t* config = demuxer_->GetCodecConfig(uint32_t(videoTrackIndex));
        if (!config
            || !Mp4ParameterSetsToStartCodes(config, demuxer_->GetCodecConfigSize(uint32_t(videoTrackIndex)),
                                             &videoConfig_)) {
            MF_LOG() << "video parameter sets missing or over " << kMp4MaxVideoConfigBytes << " bytes";
            return false;
        }
        nalLengthSize_ = record->nalLengthSize == 2 ? 2 : 4;
        // Both dimensions must exceed their limit: 3840x2160 gets the large buffers, while
        // 1920x1088 and 3840x1080 keep the normal ones.
        if (record->width > 1920 && record->height > 1088)
            videoBufferSize_ = kLargeVideoBufferBytes;
    }
    // Worker converts video samples in place in a buffer of this size, so the NAL length size
    // counts as well as the largest sample. A result of 0 means that the sample is over the limit.
    sampleBufferSize_ = Mp4SampleBufferSize(demuxer_->LargestSampleSize(), nalLengthSize_);
    if (sampleBufferSize_ == 0) {
        MF_LOG() << "largest sample of " << demuxer_->LargestSampleSize() << " bytes is over " << kMp4MaxSampleBytes;
        return false;
    }
    return true;
}

// controlLock_ is taken twice because Stop locks it itself and std::mutex is not recursive. A
// second call, such as the destructor's after an explicit Release, finds demuxer_ null and sends
// the host no further stop notifications.
int RzMp4StreamingModule::Release()
{
    bool opened;
    {
        std::lock_guard<std::mutex> control(controlLock_);
        opened = demuxer_ != nullptr;
    }
    if (opened)
        (void)Stop();
    std::lock_guard<std::mutex> control(controlLock_);
    // The download thread ends here, before the members its failure call uses.
    source_.Release();
    demuxer_.reset();
    return 0;
}

// The flag is cleared before the thread exists; otherwise the new worker could see the old stop
// and leave at once. If creation fails, worker_ stays null and a later Start tries again.
void RzMp4StreamingModule::StartWorker()
{
    stopFlag = false;
    worker_ = ThreadHandle::Create(&WorkerProcess, this);
    if (!worker_)
        MF_LOG() << "playback worker not started";
}

// Returns once the worker, and through it the feeders, have ended, after which the caller may
// touch the demuxer. Also fine without a worker: the wakes then find nobody and the join is
// skipped.
void RzMp4StreamingModule::StopWorker()
{
    // Set before the wakes, or a woken thread would find the flag still false and go back to
    // waiting.
    stopFlag = true;
    videoPackets.WakeAll();
    audioPackets.WakeAll();
    output_.WakeAll();
    source_.WakeReader();
    {
        // IdleUntilStopped holds this lock from its test of stopFlag until it waits, so taking it
        // here keeps the notification from falling between the two and being lost.
        std::lock_guard<std::mutex> lock(idleLock_);
        idleWake_.notify_all();
    }
    if (worker_) {
        (void)ThreadHandle::Join(worker_);
        (void)ThreadHandle::Free(worker_);
        worker_ = nullptr;
    }
}

// Does nothing more when a worker is already running, so repeated calls are harmless.
int RzMp4StreamingModule::Start()
{
    std::lock_guard<std::mutex> control(controlLock_);
    if (!demuxer_)
        return -1;
    if (!worker_)
        StartWorker();
    return 0;
}

int RzMp4StreamingModule::Stop()
{
    std::lock_guard<std::mutex> control(controlLock_);
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS);
    StopWorker();
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS);
    return 0;
}

// Stops the worker, moves the demuxer and starts a new worker, also when none was running before,
// so a seek on a stopped player begins playback.
int RzMp4StreamingModule::Seek(double position)
{
    // Written as a negated comparison so that NaN is turned away along with negative values;
    // infinity could not be converted to int64_t below.
    if (!(position >= 0.0) || std::isinf(position))
        return 0;
    std::lock_guard<std::mutex> control(controlLock_);
    if (!demuxer_)
        return 0;
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_STARTS);
    StopWorker();
    (void)demuxer_->Seek(int64_t(position * 1000000.0));
    // GetPosition reports the target at once instead of the old position until a feeder delivers
    // its first packet.
    lastTimestamp = position;
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_ENDS);
    StartWorker();
    return 0;
}

// The scope is false once the destructor has closed completions_; a buffer returned after that is
// ignored, because output_ is about to go.
void RzMp4StreamingModule::VideoFrameComplete(PelorusFrameBuffer* buffer)
{
    CallerGuard::Scope scope(completions_);
    if (scope)
        (void)output_.ReturnVideo(buffer);
}

void RzMp4StreamingModule::AudioFrameComplete(PelorusFrameBuffer* buffer)
{
    CallerGuard::Scope scope(completions_);
    if (scope)
        (void)output_.ReturnAudio(buffer);
}

int RzMp4StreamingModule::WorkerProcess(void* module)
{
    static_cast<RzMp4StreamingModule*>(module)->Worker();
    return 0;
}

int RzMp4StreamingModule::VideoFeedProcess(void* module)
{
    static_cast<RzMp4StreamingModule*>(module)->FeedLoop(true);
    return 0;
}

int RzMp4StreamingModule::AudioFeedProcess(void* module)
{
    static_cast<RzMp4StreamingModule*>(module)->FeedLoop(false);
    return 0;
}

// Returns only when stopFlag is set. With `ended` false, after a failed download, it skips the
// draining and the notifications and just waits.
void RzMp4StreamingModule::IdleUntilStopped(bool ended)
{
    std::unique_lock<std::mutex> lock(idleLock_);
    // A timed wait, because the feeders do not signal idleWake_ when they pop a packet.
    while (!stopFlag && ended && (videoPackets.Size() > 0 || audioPackets.Size() > 0))
        idleWake_.wait_for(lock, kDrainCheck);
    if (stopFlag)
        return;
    if (ended) {
        // The host is called without idleLock_, which StopWorker needs on another thread. A stop
        // that arrives meanwhile is not lost, since the last wait tests the flag before sleeping.
        lock.unlock();
        Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS);
        Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS);
        lock.lock();
    }
    idleWake_.wait(lock, [this] { return stopFlag.load(); });
}

// Sends each configuration before it creates the matching feeder, so the host has it ahead of the
// first sample. The read loop then runs until stopFlag, and the feeders are joined before the
// queues are emptied and the outputs ended.
void RzMp4StreamingModule::Worker()
{
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING);
    std::vector<uint8_t> sample(sampleBufferSize_);
    output_.SetBufferSizes(videoBufferSize_, kAudioBufferBytes);
    ThreadHandle* videoFeeder = nullptr;
    ThreadHandle* audioFeeder = nullptr;
    if (videoTrackIndex >= 0) {
        output_.SetUpVideo(duration_, rotation_);
        (void)output_.SendVideo(videoConfig_.data(), videoConfig_.size(), 0.0, ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
        if (!(videoFeeder = ThreadHandle::Create(&VideoFeedProcess, this)))
            MF_LOG() << "video feeder not started";
    }
    if (audioTrackIndex >= 0) {
        output_.SetUpAudio(duration_);
        (void)output_.SendAudio(audioConfig_.data(), audioConfig_.size(), 0.0, ENUM_INTERFACE_DATA_AAC_CONFIG_DATA);
        if (!(audioFeeder = ThreadHandle::Create(&AudioFeedProcess, this)))
            MF_LOG() << "audio feeder not started";
    }

    while (!stopFlag) {
        uint32_t track = 0;
        uint64_t index = 0;
        uint32_t length = 0;
        // A failed read means the end, a broken download or data that has not arrived yet. Only
        // the last is retried; the others idle until a stop, after which `continue` leaves the
        // loop.
        if (demuxer_->ReadSample(sample.data(), sample.size(), &track, &index, &length) != 0) {
            const bool ended = demuxer_->AtEnd();
            if (ended || source_.DownloadFailed())
                IdleUntilStopped(ended);
            else
                std::this_thread::sleep_for(kReadRetry);
            continue;
        }
        const bool video = int32_t(track) == videoTrackIndex;
        // Samples of tracks that were not picked are read and skipped.
        if (!video && int32_t(track) != audioTrackIndex)
            continue;
        size_t size = length;
        if (video)
            size = Mp4ToStartCodes(sample.data(), size, sample.size(), nalLengthSize_);
        auto packet = std::make_unique<MediaPacket>();
        // Reserved before it is copied; waits while the budget is full.
        packet->budget = MediaBudget::Hold(&budget_);
        // Add fails on a stop or when the sample cannot fit the budget; only the second case is
        // logged, and playback goes on with the next sample.
        if (!packet->budget.Add(size, &stopFlag)) {
            if (!stopFlag)
                MF_LOG() << "sample of " << size << " bytes passes the player's media budget; dropped";
            continue;
        }
        packet->data.reset(new uint8_t[size]);
        std::memcpy(packet->data.get(), sample.data(), size);
        packet->length = size;
        packet->time = double(demuxer_->GetSampleTime(track, index)) / 1000000.0;
        packet->dataType = video ? int(ENUM_INTERFACE_DATA_H264) : int(ENUM_INTERFACE_DATA_AAC);
        // The queue holds raw pointers, so ownership is given up only after Push succeeded;
        // otherwise the unique_ptr frees the packet.
        if ((video ? videoPackets : audioPackets).Push(packet.get(), stopFlag))
            (void)packet.release();
    }

    videoPackets.WakeAll();
    if (videoFeeder) {
        (void)ThreadHandle::Join(videoFeeder);
        (void)ThreadHandle::Free(videoFeeder);
    }
    audioPackets.WakeAll();
    if (audioFeeder) {
        (void)ThreadHandle::Join(audioFeeder);
        (void)ThreadHandle::Free(audioFeeder);
    }
    // Packets the feeders left behind have no owner but the queue, so they are deleted here, once
    // both feeders are joined.
    for (auto* queue : {&videoPackets, &audioPackets}) {
        MediaPacket* left = nullptr;
        while (queue->Pop(&left, stopFlag))
            delete left;
    }
    output_.EndAudio();
    output_.EndVideo();
}

// Moves packets of one kind from their queue to the host until a stop. A packet is freed after its
// one send, whether or not that succeeded.
void RzMp4StreamingModule::FeedLoop(bool video)
{
    BlockingFrameQueue<MediaPacket*>& packets = video ? videoPackets : audioPackets;
    std::mutex& feedLock = video ? videoFeedLock : audioFeedLock;
    while (!stopFlag) {
        std::lock_guard<std::mutex> hold(feedLock);
        MediaPacket* popped = nullptr;
        if (!packets.Pop(&popped, stopFlag))
            break;
        std::unique_ptr<MediaPacket> packet(popped);
        // Audio is stamped 0.1 s late: a sample at 2.0 s goes out as 2.1 s. lastTimestamp takes
        // this shifted time, and both feeders write it, so the position is that of whichever sent
        // last.
        const double time = video ? packet->time : packet->time + kAudioDelaySeconds;
        const bool sent = video ? output_.SendVideo(packet->data.get(), packet->length, time, packet->dataType)
                                : output_.SendAudio(packet->data.get(), packet->length, time, packet->dataType);
        if (sent)
            lastTimestamp = time;
    }
}

} // namespace orvanti::pelorus::sdk

#include "libs/airplay/urlplayback/RzHLSStreamingModule.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "libs/airplay/urlplayback/HlsSegmentFetch.h"
#include "libs/airplay/urlplayback/HlsVariantChoice.h"
#include "libs/airplay/urlplayback/ts/TsDemuxer.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {

// Alternate-rendition mode: one stream waits while it is this far ahead of the other.
constexpr double kPacingGapSeconds = 2.0;
constexpr auto kPacingSleep = std::chrono::milliseconds(1000);
constexpr auto kEndOfListSleep = std::chrono::milliseconds(500);
// Bytes of a segment's start read to recognise its container.
constexpr size_t kSegmentStartBytes = 4096;

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

} // namespace

RzHLSStreamingModule::RzHLSStreamingModule(PelorusConnectionInterface* host, OrvantiInitDeinitListener* listener,
                                           int bandwidthCap)
    : host_(host)
    , listener_(listener)
    , bandwidthCap_(bandwidthCap)
    , output_(host, listener, this, &stop_)
{
    ResetRecords();
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_LOADING);
}

RzHLSStreamingModule::~RzHLSStreamingModule()
{
    StopThreads(true);
    // A host thread may still be inside a completion call.
    completions_.Close([this] { output_.WakeAll(); });
    master_.Clear();
    media_.Clear();
    alternate_.Clear();
}

void RzHLSStreamingModule::Notify(PelorusIntefaceNotifyType_ type)
{
    if (host_)
        host_->CBNotify(type);
}

void RzHLSStreamingModule::ResetRecords()
{
    master_.Clear();
    media_.Clear();
    alternate_.Clear();
    active_ = nullptr;
    fragmented_ = false;
    hasAlternate_ = false;
    chosenVariant_ = -1;
    std::lock_guard<std::mutex> lock(codecs_.lock);
    codecs_.parameterSetsLength = 0;
    codecs_.audioConfigLength = 0;
}

int RzHLSStreamingModule::Fail()
{
    ResetRecords();
    mediaUrl_.clear();
    alternateUrl_.clear();
    return -1;
}

std::string RzHLSStreamingModule::ResolveUrl(const std::string& base, const std::string& reference)
{
    return ResolveHlsUrl(base, reference);
}

std::string RzHLSStreamingModule::RenditionUrl(const std::string& uri) const
{
    if (HlsVariantChoice::NamesNoPlaylist(uri))
        return {};
    if (uri.rfind("http", 0) != 0)
        return ResolveUrl(master_.playlistUrl, uri);
    return uri;
}

// Alternate audio from the master's renditions; false when its playlist failed.
bool RzHLSStreamingModule::LoadAlternate(const char* text, int length)
{
    const int index = HlsVariantChoice::AudioRendition(master_);
    if (index < 0 || master_.media[index].uri.empty())
        return true;
    alternateUrl_ = RenditionUrl(master_.media[index].uri);
    if (alternateUrl_.empty() && !text)
        return true;
    if (alternate_.Load(text ? nullptr : alternateUrl_.c_str(), text, text ? length : 0, &stop_) < 0) {
        MF_LOG() << "alternate audio playlist not loaded";
        return false;
    }
    alternate_.ownedText.clear();
    if (!alternate_.playlistUrl.empty() && !text)
        alternateUrl_ = alternate_.playlistUrl;
    hasAlternate_ = true;
    alternateCursor_ = 0;
    audioTrack_ = 0;
    return true;
}

int RzHLSStreamingModule::Init(const char* url)
{
    ResetRecords();
    if (!url || master_.Load(url, nullptr, 0, &stop_) < 0)
        return Fail();
    master_.ownedText.clear();
    if (!LoadAlternate(nullptr, 0))
        return Fail();
    if (hasAlternate_)
        (void)FetchSegmentStart(&alternate_, alternateUrl_);

    if (!master_.variants.empty()) {
        chosenVariant_ = HlsVariantChoice::ByBandwidth(master_, bandwidthCap_);
        const M3u8Variant& variant = master_.variants[chosenVariant_];
        mediaUrl_ = RenditionUrl(variant.uri);
        if (mediaUrl_.empty() || media_.Load(mediaUrl_.c_str(), nullptr, 0, &stop_) < 0) {
            MF_LOG() << "variant playlist not loaded";
            return Fail();
        }
        media_.ownedText.clear();
        if (!media_.playlistUrl.empty())
            mediaUrl_ = media_.playlistUrl;
        if (variant.codecs.empty()) {
            videoTrack_ = 1;
            audioTrack_ = 0;
        } else {
            if (Contains(variant.codecs, "avc"))
                videoTrack_ = 1;
            if (Contains(variant.codecs, "mp4a"))
                audioTrack_ = 0;
        }
        active_ = &media_;
    } else {
        if (master_.segments.empty())
            return Fail();
        active_ = &master_;
        mediaUrl_ = master_.playlistUrl.empty() ? url : master_.playlistUrl;
        ProbeMaster();
    }
    if (audioTrack_ < 0 && videoTrack_ < 0) {
        MF_LOG() << "neither audio nor video";
        return Fail();
    }
    duration_ = active_->totalDuration;
    mainCursor_ = 0;
    (void)FetchSegmentStart(active_, mediaUrl_);
    return 0;
}

int RzHLSStreamingModule::InitWithBuffers(const char* master, int masterLength, const char* media, int mediaLength,
                                          const char* alternate, int alternateLength)
{
    ResetRecords();
    if (!master || master_.Load(nullptr, master, masterLength, &stop_) < 0)
        return Fail();
    if (alternate && !LoadAlternate(alternate, alternateLength))
        return Fail();
    if (!master_.variants.empty()) {
        chosenVariant_ = HlsVariantChoice::AvcByBandwidth(master_, bandwidthCap_);
        if (chosenVariant_ >= 0)
            mediaUrl_ = RenditionUrl(master_.variants[chosenVariant_].uri);
        if (!media || media_.Load(nullptr, media, mediaLength, &stop_) < 0) {
            MF_LOG() << "variant playlist text not parsed";
            return Fail();
        }
        videoTrack_ = 1;
        active_ = &media_;
    } else {
        if (master_.segments.empty())
            return Fail();
        active_ = &master_;
        mediaUrl_ = master_.playlistUrl;
        ProbeMaster();
    }
    if (audioTrack_ < 0 && videoTrack_ < 0)
        return Fail();
    duration_ = active_->totalDuration;
    mainCursor_ = 0;
    return 0;
}

void RzHLSStreamingModule::ProbeMaster()
{
    urlplayback::TsDemuxer* demuxer = urlplayback::TsDemuxer::Create();
    if (!demuxer)
        return;
    bool found = false;
    urlplayback::TsPacketInfo payload{};
    for (size_t i = 0; i < master_.segments.size() && !found && !stop_.load(); ++i) {
        size_t read = 0;
        auto consumer = [&](const uint8_t* bytes, size_t length) -> long {
            size_t at = 0;
            while (at + urlplayback::kTsPacketSize <= length) {
                if (bytes[at] != 0x47) {
                    ++at;
                    continue;
                }
                urlplayback::TsPacketInfo info;
                if (urlplayback::TsDemuxer::ReadPacket(demuxer, bytes + at, urlplayback::kTsPacketSize, &info)
                    == urlplayback::kTsPacketPayload) {
                    payload = info;
                    found = true;
                    return -1;
                }
                at += urlplayback::kTsPacketSize;
            }
            read += at;
            return read >= kProbeBytesPerSegment ? -1 : static_cast<long>(at);
        };
        const HlsSegmentResult r = FetchHlsSegment(&master_, i, mediaUrl_, &stop_, nullptr, consumer);
        if (r == HlsSegmentResult::kProtected) {
            Notify(ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT);
            break;
        }
    }
    urlplayback::TsDemuxer::Destroy(demuxer);
    if (!found)
        return;
    if (payload.hasAudio) {
        audioTrack_ = 0;
        if (payload.hasVideo)
            videoTrack_ = 1;
    } else if (payload.hasVideo) {
        videoTrack_ = 1;
    }
}

bool RzHLSStreamingModule::FetchSegmentStart(M3u8Parser* record, const std::string& baseUrl)
{
    if (record->segments.empty())
        return false;
    std::vector<uint8_t> start;
    size_t seen = 0;
    auto consumer = [&](const uint8_t* bytes, size_t length) -> long {
        start.insert(start.end(), bytes, bytes + length);
        seen += length;
        return seen >= kSegmentStartBytes ? -1 : static_cast<long>(length);
    };
    const HlsSegmentResult r = FetchHlsSegment(record, 0, baseUrl, &stop_, nullptr, consumer);
    if (r != HlsSegmentResult::kOk && r != HlsSegmentResult::kStopped)
        return false;
    if (start.size() >= 8 && std::memcmp(start.data() + 4, "ftyp", 4) == 0)
        fragmented_ = true;
    return true;
}

double RzHLSStreamingModule::GetPosition()
{
    const double seek = clock_.pendingSeek.load();
    return seek > 0.0 ? seek : clock_.lastPosition.load();
}

int RzHLSStreamingModule::Start()
{
    if (!active_)
        return -1;
    if (fragmented_) {
        MF_LOG() << "fragmented MP4 segments are not played";
        return -1;
    }
    if (!hasAlternate_) {
        if (processThread_.joinable())
            return 0;
        stop_.store(false);
        processThread_ = std::thread([this] { ProcessThread(HlsStreamProcessor::Role::kProcess); });
        return 0;
    }
    if (processThread_.joinable()) {
        stop_.store(true);
        mainQueue_.WakeAll();
        alternateQueue_.WakeAll();
        output_.WakeAll();
        processThread_.join();
    }
    if (!videoThread_.joinable()) {
        stop_.store(false);
        videoThread_ = std::thread([this] { ProcessThread(HlsStreamProcessor::Role::kVideo); });
    }
    if (!audioThread_.joinable()) {
        stop_.store(false);
        audioThread_ = std::thread([this] { ProcessThread(HlsStreamProcessor::Role::kAudio); });
    }
    return 0;
}

void RzHLSStreamingModule::StopThreads(bool all)
{
    stop_.store(true);
    mainQueue_.WakeAll();
    alternateQueue_.WakeAll();
    output_.WakeAll();
    for (std::thread* t : {&videoThread_, &audioThread_, &processThread_})
        if (t->joinable())
            t->join();
    (void)all;
}

int RzHLSStreamingModule::Stop()
{
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS);
    StopThreads(true);
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS);
    std::lock_guard<std::mutex> lock(codecs_.lock);
    codecs_.parameterSetsLength = 0;
    codecs_.audioConfigLength = 0;
    return 0;
}

namespace {

// The first segment at which `target` is not above the running sum of
// durations; the list's end when the target lies beyond the total.
size_t SeekCursor(const M3u8Parser& record, double target)
{
    float sum = 0.0f;
    for (size_t i = 0; i < record.segments.size(); ++i) {
        sum += record.segments[i].duration;
        if (target <= sum)
            return i;
    }
    return record.segments.size();
}

} // namespace

int RzHLSStreamingModule::Seek(double position)
{
    if (std::isnan(position) || position < 0.0)
        return 0;
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_STARTS);
    StopThreads(true);
    if (active_)
        mainCursor_ = SeekCursor(*active_, position);
    if (hasAlternate_)
        alternateCursor_ = SeekCursor(alternate_, position);
    clock_.pendingSeek.store(position);
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_ENDS);
    return 0;
}

void RzHLSStreamingModule::VideoFrameComplete(PelorusFrameBuffer* buffer)
{
    CallerGuard::Scope scope(completions_);
    if (scope)
        (void)output_.ReturnVideo(buffer);
}

void RzHLSStreamingModule::AudioFrameComplete(PelorusFrameBuffer* buffer)
{
    CallerGuard::Scope scope(completions_);
    if (scope && !output_.ReturnAudio(buffer))
        MF_LOG_AS("orvanti::pelorus::sdk::RzHLSStreamingModule::AudioFrameComplete") << "verify";
}

bool RzHLSStreamingModule::Paced(HlsStreamProcessor::Role role) const
{
    const double video = clock_.videoTime.load();
    const double audio = clock_.audioTime.load();
    if (video < 0.0 || audio < 0.0)
        return false;
    if (role == HlsStreamProcessor::Role::kVideo)
        return video - audio > kPacingGapSeconds;
    if (role == HlsStreamProcessor::Role::kAudio)
        return audio - video > kPacingGapSeconds;
    return false;
}

void RzHLSStreamingModule::ProcessThread(HlsStreamProcessor::Role role)
{
    using Role = HlsStreamProcessor::Role;
    const bool video = role != Role::kAudio && videoTrack_ >= 0;
    const bool audio = role == Role::kAudio || (role == Role::kProcess && audioTrack_ >= 0);
    if (video)
        output_.SetUpVideo(duration_, GetVideoInfo());
    if (audio)
        output_.SetUpAudio(duration_);
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING);
    if (role == Role::kAudio)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    const Stream stream = role == Role::kAudio ? Stream::kAlternate : Stream::kMain;
    HlsSegmentQueue& queue = stream == Stream::kMain ? mainQueue_ : alternateQueue_;
    std::atomic<bool> downloadStop{false};
    std::thread worker([this, stream, &downloadStop] { DownloadProcess(stream, &downloadStop); });
    {
        HlsStreamProcessor processor(role, &output_, &clock_, &codecs_, videoTrack_ >= 0);
        while (!stop_.load()) {
            if (role != Role::kProcess && Paced(role)) {
                std::this_thread::sleep_for(kPacingSleep);
                continue;
            }
            std::unique_ptr<HlsSegmentRecord> record = queue.Take();
            if (!record)
                continue;
            processor.ProcessSegment(record->data.data(), record->data.size(), record->startTime,
                                     record->duration);
        }
    }
    downloadStop.store(true);
    queue.WakeAll();
    worker.join();
    queue.Clear();
    if (audio)
        output_.EndAudio();
    if (video)
        output_.EndVideo();
}

void RzHLSStreamingModule::DownloadProcess(Stream stream, const std::atomic<bool>* stop)
{
    M3u8Parser* record = stream == Stream::kMain ? active_ : &alternate_;
    size_t& cursor = stream == Stream::kMain ? mainCursor_ : alternateCursor_;
    HlsSegmentQueue& queue = stream == Stream::kMain ? mainQueue_ : alternateQueue_;
    const std::string& baseUrl = stream == Stream::kMain ? mediaUrl_ : alternateUrl_;
    if (record->playlistType != 1 && record->playlistType != 2) {
        MF_LOG() << "playlist type " << record->playlistType << " is not played";
        return;
    }
    while (!stop->load()) {
        if (!queue.HasRoom()) {
            queue.WaitForRoom();
            continue;
        }
        if (cursor >= record->segments.size()) {
            std::this_thread::sleep_for(kEndOfListSleep);
            continue;
        }
        auto segment = std::make_unique<HlsSegmentRecord>();
        const HlsSegmentResult r = FetchHlsSegment(record, cursor, baseUrl, stop, &segment->data);
        if (r == HlsSegmentResult::kProtected) {
            Notify(ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT);
            return;
        }
        if (stop->load())
            return;
        if (r == HlsSegmentResult::kOk) {
            segment->duration = record->segments[cursor].duration;
            segment->startTime = record->segments[cursor].startTime;
            queue.Put(std::move(segment));
        }
        ++cursor;
    }
}

} // namespace orvanti::pelorus::sdk

/*
 * Plays an HLS presentation: loads its playlists, settles which tracks exist, then downloads
 * segments on worker threads and hands the media to the host through one shared output. Init or
 * InitWithBuffers must succeed before Start, which chooses between one thread for fragmented MP4,
 * one for a plain transport stream, and a video and audio pair when there is alternate audio. Each
 * playback thread runs its own download worker or workers, which pass whole segments through a
 * queue per stream. Stop and Seek raise a common stop flag, wake the waiters and join the playback
 * threads, and Seek moves the cursors only after that join.
 */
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
// A plain sleep that no wake-up cuts short, so a stop or seek may wait this long for a paced
// thread to notice the flag.
constexpr auto kPacingSleep = std::chrono::milliseconds(1000);
constexpr auto kEndOfListSleep = std::chrono::milliseconds(500);
// Bytes of a segment's start read to recognise its container.
constexpr size_t kSegmentStartBytes = 4096;

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

} // namespace

// The output receives the address of stop_, so its waits can end when StopThreads raises the flag.
// The host hears of the loading here, before Init has fetched anything.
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

// The order matters: the playback threads are joined first, because they read the records and the
// output. The completion guard is then closed, with a wake-up for callers blocked in the output,
// and the records go last.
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

// active_ points at master_ or media_, so it is nulled together with them. The movie setup and the
// codec lengths are emptied as a pair, because ReadMovieBox fills in just the tracks that movie_
// still lacks. The codec lock is needed since the segment processors share that structure.
void RzHLSStreamingModule::ResetRecords()
{
    master_.Clear();
    media_.Clear();
    alternate_.Clear();
    active_ = nullptr;
    fragmented_ = false;
    movie_ = HlsMovieSetup();
    hasAlternate_ = false;
    chosenVariant_ = -1;
    std::lock_guard<std::mutex> lock(codecs_.lock);
    codecs_.parameterSetsLength = 0;
    codecs_.audioConfigLength = 0;
}

// Lets the init methods give up in one statement. It leaves active_ null, so a later Start returns
// -1 instead of playing a half-loaded presentation.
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

// An empty result means there is no playlist to load. The prefix test covers both http and https;
// other references are resolved against the master's address, which PlaylistFetch has already
// moved to the last redirect target.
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
    // A missing rendition, or one without a URI, is no failure: the sound is then expected in the
    // main stream and hasAlternate_ stays false.
    const int index = HlsVariantChoice::AudioRendition(master_);
    if (index < 0 || master_.media[index].uri.empty())
        return true;
    alternateUrl_ = RenditionUrl(master_.media[index].uri);
    // With the text supplied by the caller no address is needed to load the list, so an empty one
    // is accepted in that case.
    if (alternateUrl_.empty() && !text)
        return true;
    if (alternate_.Load(text ? nullptr : alternateUrl_.c_str(), text, text ? length : 0, InitAbort()) < 0) {
        MF_LOG() << "alternate audio playlist not loaded";
        return false;
    }
    alternate_.ownedText.clear();
    if (!alternate_.playlistUrl.empty() && !text)
        alternateUrl_ = alternate_.playlistUrl;
    hasAlternate_ = true;
    alternateCursor_ = 0;
    // The alternate list brings sound of its own, so the audio track is set whatever the chosen
    // variant's codec list says.
    audioTrack_ = 0;
    return true;
}

// Loads the master, then the alternate audio, then the variant, and finally looks at the start of
// the first segment to learn the container. Failed playlist loads end in Fail. Failed looks at a
// segment's start are ignored and leave fragmented_ as it was.
int RzHLSStreamingModule::Init(const char* url)
{
    ResetRecords();
    if (!url || master_.Load(url, nullptr, 0, InitAbort()) < 0)
        return Fail();
    master_.ownedText.clear();
    if (!LoadAlternate(nullptr, 0))
        return Fail();
    // Done before the main stream is looked at: ReadMovieBox keeps the first setup found for each
    // track, so the alternate's audio setup wins over one in the main stream's movie box.
    if (hasAlternate_)
        (void)FetchSegmentStart(&alternate_, alternateUrl_);
    bool startFetched = false;

    if (!master_.variants.empty()) {
        chosenVariant_ = HlsVariantChoice::ByBandwidth(master_, bandwidthCap_);
        const M3u8Variant& variant = master_.variants[chosenVariant_];
        mediaUrl_ = RenditionUrl(variant.uri);
        if (mediaUrl_.empty() || media_.Load(mediaUrl_.c_str(), nullptr, 0, InitAbort()) < 0) {
            MF_LOG() << "variant playlist not loaded";
            return Fail();
        }
        media_.ownedText.clear();
        // Relative segment addresses must be resolved against the place the playlist really came
        // from, which may differ from the one requested.
        if (!media_.playlistUrl.empty())
            mediaUrl_ = media_.playlistUrl;
        // Without a codec list both tracks are assumed. With one, a list such as
        // "avc1.4d401f,mp4a.40.2" sets both, while "mp4a.40.2" alone sets audio and leaves the
        // video track untouched.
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
        // No variants means the URL led straight to a media playlist, which must then have
        // segments of its own. The master record doubles as the active one.
        if (master_.segments.empty())
            return Fail();
        active_ = &master_;
        mediaUrl_ = master_.playlistUrl.empty() ? url : master_.playlistUrl;
        // A fragmented presentation names its tracks in its movie box.
        (void)FetchSegmentStart(active_, mediaUrl_);
        startFetched = true;
        if (fragmented_) {
            if (movie_.hasVideo)
                videoTrack_ = 1;
            if (movie_.hasAudio)
                audioTrack_ = 0;
        } else {
            // For a transport stream nothing in the playlist names the tracks, so they are found
            // in the packets.
            ProbeMaster();
        }
    }
    if (audioTrack_ < 0 && videoTrack_ < 0) {
        MF_LOG() << "neither audio nor video";
        return Fail();
    }
    duration_ = active_->totalDuration;
    mainCursor_ = 0;
    if (!startFetched)
        (void)FetchSegmentStart(active_, mediaUrl_);
    return 0;
}

// Works from texts the caller already has, and the playlists are not downloaded. No segment start
// is fetched for the container, so fragmented_ stays false and Start takes the transport stream
// route.
int RzHLSStreamingModule::InitWithBuffers(const char* master, int masterLength, const char* media, int mediaLength,
                                          const char* alternate, int alternateLength)
{
    ResetRecords();
    if (!master || master_.Load(nullptr, master, masterLength, InitAbort()) < 0)
        return Fail();
    if (alternate && !LoadAlternate(alternate, alternateLength))
        return Fail();
    if (!master_.variants.empty()) {
        chosenVariant_ = HlsVariantChoice::AvcByBandwidth(master_, bandwidthCap_);
        if (chosenVariant_ >= 0)
            mediaUrl_ = RenditionUrl(master_.variants[chosenVariant_].uri);
        if (!media || media_.Load(nullptr, media, mediaLength, InitAbort()) < 0) {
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

// Feeds segments to a demuxer until one packet yields a payload description, then sets the tracks
// from it. When nothing is found the tracks stay as they were, and the caller's check for two
// negative tracks decides.
void RzHLSStreamingModule::ProbeMaster()
{
    urlplayback::TsDemuxer* demuxer = urlplayback::TsDemuxer::Create();
    if (!demuxer)
        return;
    bool found = false;
    urlplayback::TsPacketInfo payload{};
    for (size_t i = 0; i < master_.segments.size() && !found && !InitAbort()->load(); ++i) {
        size_t read = 0;
        // Returns the number of bytes used, or -1 to end the download. A partial packet at the end
        // is not counted: from 400 aligned bytes with 188-byte packets, two packets are used and
        // 376 is returned.
        auto consumer = [&](const uint8_t* bytes, size_t length) -> long {
            size_t at = 0;
            while (at + urlplayback::kTsPacketSize <= length) {
                // Each transport stream packet begins with the sync byte 0x47. On a mismatch the
                // search moves on by a single byte until it is in step again.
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
            // Limits how much of one segment is searched; the outer loop then tries the next
            // segment.
            return read >= kProbeBytesPerSegment ? -1 : static_cast<long>(at);
        };
        const HlsSegmentResult r = FetchHlsSegment(&master_, i, mediaUrl_, InitAbort(), nullptr, consumer);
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

namespace {

// Where the start of a resource stands: enough bytes to tell its container,
// then, for fragmented MP4, its top-level boxes up to a whole movie box.
class SegmentStartScan {
public:
    explicit SegmentStartScan(size_t maxMovie) : maxMovie_(maxMovie) {}

    // Takes more bytes; false once nothing more is needed.
    bool Take(const uint8_t* data, size_t length)
    {
        // The bytes are kept from the start of the resource, because scan_ and movieAt_ are
        // offsets into this buffer. Calls may split a box anywhere.
        bytes_.insert(bytes_.end(), data, data + length);
        if (bytes_.size() < 8)
            return true;
        // In an MP4 file the first box has its size in bytes 0 to 3 and its type in bytes 4 to 7.
        // Other data is recognised as soon as eight bytes are in, and the download ends there.
        fragmented_ = std::memcmp(bytes_.data() + 4, "ftyp", 4) == 0;
        if (!fragmented_)
            return false;
        // Steps from box to box. With a first box of 24 bytes, scan_ becomes 24; a movie box of
        // 700 bytes found there is taken once 724 bytes have arrived.
        while (scan_ + 8 <= bytes_.size()) {
            uint64_t size = (uint64_t(bytes_[scan_]) << 24) | (uint64_t(bytes_[scan_ + 1]) << 16)
                            | (uint64_t(bytes_[scan_ + 2]) << 8) | bytes_[scan_ + 3];
            const bool movie = std::memcmp(bytes_.data() + scan_ + 4, "moov", 4) == 0;
            // Size 0 (to the end) and 64-bit sizes are not used.
            if (size < 8 || size == 1)
                return false;
            if (movie) {
                // Tested as soon as the header is readable, so an oversized box is refused before
                // its body is gathered.
                if (size > maxMovie_) {
                    MF_LOG() << "movie box of " << size << " bytes is not read";
                    return false;
                }
                if (scan_ + size <= bytes_.size()) {
                    movieAt_ = scan_;
                    movieSize_ = static_cast<size_t>(size);
                    return false;
                }
                return true;
            }
            // May move beyond the bytes received. The loop then ends and the next call continues
            // once enough data has come. The 64-bit offset leaves room for adding 32-bit box
            // sizes.
            scan_ += size;
            // The movie box leads the file when it is played this way.
            if (scan_ > maxMovie_)
                return false;
        }
        return true;
    }

    bool fragmented() const { return fragmented_; }
    // The whole movie box, or null.
    const uint8_t* movie() const { return movieSize_ ? bytes_.data() + movieAt_ : nullptr; }
    size_t movieSize() const { return movieSize_; }

private:
    const size_t maxMovie_;
    std::vector<uint8_t> bytes_;
    uint64_t scan_ = 0;
    bool fragmented_ = false;
    size_t movieAt_ = 0;
    size_t movieSize_ = 0;
};

} // namespace

// Reads the first segment's resource from its offset 0, even if the segment's own byte range
// begins later, since the movie box stands in front of the media data.
bool RzHLSStreamingModule::FetchSegmentStart(M3u8Parser* record, const std::string& baseUrl)
{
    if (record->segments.empty())
        return false;
    SegmentStartScan scan(kMaxMovieBoxBytes);
    uint64_t received = 0;
    const HlsSegmentResult r = FetchHlsResourceFrom(
        record, 0, baseUrl, InitAbort(), 0, [&](const uint8_t* bytes, size_t length) { return scan.Take(bytes, length); },
        &received);
    // Being stopped counts as success, because the scan itself ends the download once it has what
    // it needs.
    if (r != HlsSegmentResult::kOk && r != HlsSegmentResult::kStopped)
        return false;
    if (scan.fragmented())
        fragmented_ = true;
    // The pointer leads into the scan's own buffer, so the box has to be read while the scan still
    // exists.
    if (scan.movie())
        ReadMovieBox(scan.movie(), scan.movieSize());
    return true;
}

// May run twice, for the alternate and for the main stream. A track found earlier is kept, so the
// two calls can supply one track each. The setups go both into movie_, for the fragmented route,
// and into codecs_, for the segment processors.
void RzHLSStreamingModule::ReadMovieBox(const uint8_t* data, size_t size)
{
    HlsMovieSetup read;
    if (!ReadHlsMovieBox(data, size, HlsCodecSetup::kParameterSetCapacity, &read)) {
        MF_LOG() << "movie box without a movie header";
        return;
    }
    std::lock_guard<std::mutex> lock(codecs_.lock);
    if (read.hasVideo && !movie_.hasVideo) {
        movie_.hasVideo = true;
        movie_.video = read.video;
        movie_.nalLengthSize = read.nalLengthSize;
        movie_.parameterSets = read.parameterSets;
        std::memcpy(codecs_.parameterSets, read.parameterSets.data(), read.parameterSets.size());
        codecs_.parameterSetsLength = read.parameterSets.size();
    }
    if (read.hasAudio && !movie_.hasAudio) {
        movie_.hasAudio = true;
        movie_.audio = read.audio;
        movie_.audioConfig = read.audioConfig;
        std::memcpy(codecs_.audioConfig, read.audioConfig.data(), read.audioConfig.size());
        codecs_.audioConfigLength = read.audioConfig.size();
    }
}

int RzHLSStreamingModule::ParseFragments(const uint8_t* data, size_t size, const HlsFragmentTrack& track,
                                         std::vector<HlsFragmentSample>* samples, double segmentStart)
{
    return ParseHlsFragments(data, size, track, samples, segmentStart);
}

// While a seek to a point above zero is pending, its target is reported instead of the last
// position played. ItunesProcess sets the pending value to -1 when it reaches its first samples.
double RzHLSStreamingModule::GetPosition()
{
    const double seek = clock_.pendingSeek.load();
    return seek > 0.0 ? seek : clock_.lastPosition.load();
}

// A second call while threads exist starts nothing new and returns 0. stop_ is lowered before a
// thread is created, as a new thread would otherwise see the old stop and leave its loop at once.
int RzHLSStreamingModule::Start()
{
    if (!active_)
        return -1;
    if (fragmented_) {
        // A thread that has ended by itself is still joinable, so Start has no effect on it until
        // Stop or Seek has joined it.
        if (itunesThread_.joinable())
            return 0;
        stop_.store(false);
        itunesThread_ = std::thread([this] { ItunesProcess(); });
        return 0;
    }
    if (!hasAlternate_) {
        if (processThread_.joinable())
            return 0;
        stop_.store(false);
        processThread_ = std::thread([this] { ProcessThread(HlsStreamProcessor::Role::kProcess); });
        return 0;
    }
    // The single thread and the video thread both take from mainQueue_, so the first must be gone
    // before the pair starts.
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

// The flag is raised before the wake-ups, so a woken waiter finds it set and does not go back to
// waiting. After the joins no thread is joinable and Start can create new ones. It must not run on
// one of these four threads, because a thread cannot join itself.
void RzHLSStreamingModule::StopThreads(bool all)
{
    stop_.store(true);
    mainQueue_.WakeAll();
    alternateQueue_.WakeAll();
    output_.WakeAll();
    for (std::thread* t : {&videoThread_, &audioThread_, &processThread_, &itunesThread_})
        if (t->joinable())
            t->join();
    (void)all;
}

int RzHLSStreamingModule::Stop()
{
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_STARTS);
    StopThreads(true);
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_STOP_ENDS);
    // The shared codec data is emptied once the threads are gone. movie_ is kept, so a restarted
    // fragmented presentation can still send its configuration.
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
    // With durations 10, 10 and 5, a target of 10 gives index 0, 10.5 gives 1, and 26 gives 3,
    // which is the list's end. The download then begins with the whole segment, not at the exact
    // target.
    float sum = 0.0f;
    for (size_t i = 0; i < record.segments.size(); ++i) {
        sum += record.segments[i].duration;
        if (target <= sum)
            return i;
    }
    return record.segments.size();
}

} // namespace

// Leaves the threads stopped, so the caller has to call Start to resume. A refused position also
// returns 0, but without notifications and without disturbing playback.
int RzHLSStreamingModule::Seek(double position)
{
    // NaN needs its own test because comparing it with 0.0 is false.
    if (std::isnan(position) || position < 0.0)
        return 0;
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_STARTS);
    StopThreads(true);
    if (active_)
        mainCursor_ = SeekCursor(*active_, position);
    // The two lists may be cut into segments differently, so each cursor is worked out from its
    // own durations.
    if (hasAlternate_)
        alternateCursor_ = SeekCursor(alternate_, position);
    clock_.pendingSeek.store(position);
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_SEEK_ENDS);
    return 0;
}

// Called by the host when it has finished with a buffer. The scope counts the call as running, so
// the destructor can wait for it; once the guard is closed the scope is false and the output is
// left alone.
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

// A negative time means that a stream has no position yet, and then neither waits. With video at
// 12.5 and audio at 10.0 the gap is 2.5, so video waits while audio goes on; the two can never
// wait for each other at once.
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

// Runs one playback role from set-up to the end of its output. Its own download worker fills the
// queue, and this thread empties it through a segment processor. The local stop flag is shared
// with the worker by reference, so the worker must be joined before the function returns.
void RzHLSStreamingModule::ProcessThread(HlsStreamProcessor::Role role)
{
    using Role = HlsStreamProcessor::Role;
    // The video role never sends audio, even when the variant carries some, because the audio role
    // plays the alternate list instead.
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
        // The inner block destroys the processor before the output streams are ended below.
        HlsStreamProcessor processor(role, &output_, &clock_, &codecs_, videoTrack_ >= 0);
        while (!stop_.load()) {
            if (role != Role::kProcess && Paced(role)) {
                std::this_thread::sleep_for(kPacingSleep);
                continue;
            }
            // An empty result is no end of stream; the loop simply checks the stop flag and the
            // pacing again.
            std::unique_ptr<HlsSegmentRecord> record = queue.Take();
            if (!record)
                continue;
            processor.ProcessSegment(record->data.data(), record->data.size(), record->startTime,
                                     record->duration);
        }
    }
    // Flag first, then the wake-up for a worker waiting for room, then the join. The queue is
    // cleared only after that, since a running worker could still add a segment.
    downloadStop.store(true);
    queue.WakeAll();
    worker.join();
    queue.Clear();
    if (audio)
        output_.EndAudio();
    if (video)
        output_.EndVideo();
}

// Downloads whole segments in list order, starting at the stream's cursor. Returning early leaves
// the playback thread running on an empty queue until it is stopped.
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
        // The worker idles at the end of the list instead of returning. A seek beyond the total
        // duration also puts the cursor here.
        if (cursor >= record->segments.size()) {
            std::this_thread::sleep_for(kEndOfListSleep);
            continue;
        }
        auto segment = std::make_unique<HlsSegmentRecord>();
        // The hold travels in the record, so the bytes remain tied to the segment while it waits
        // in the queue.
        segment->budget = MediaBudget::Hold(&budget_);
        // Counted as the bytes arrive; a download over budget waits.
        const HlsSegmentResult r = FetchHlsSegment(record, cursor, baseUrl, stop, &segment->data,
                                                   [&](const uint8_t*, size_t length) -> long {
                                                       return segment->budget.Add(length, stop)
                                                                  ? static_cast<long>(length)
                                                                  : -1;
                                                   });
        if (r == HlsSegmentResult::kProtected) {
            Notify(ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT);
            return;
        }
        // Checked before the result is used: a download cut short by a stop is not a bad segment,
        // so the cursor stays and a restart fetches it again.
        if (stop->load())
            return;
        if (r == HlsSegmentResult::kOk) {
            segment->duration = record->segments[cursor].duration;
            segment->startTime = record->segments[cursor].startTime;
            queue.Put(std::move(segment));
        }
        // Moves on after a failed download too, so one bad segment leaves a gap instead of holding
        // up the stream.
        ++cursor;
    }
}

namespace {

// One downloaded segment of fragmented MP4 and its samples, used in order.
struct FragmentSegment {
    // The samples store offsets into this record's data, so the record has to live until the last
    // of them has been sent.
    std::unique_ptr<HlsSegmentRecord> record;
    std::vector<HlsFragmentSample> samples;
    size_t next = 0;

    bool UsedUp() const { return next >= samples.size(); }
};

// True when the segment's first box is a movie fragment, after the segment
// type and index boxes a packager may put in front of it.
bool LeadingFragment(const uint8_t* data, size_t size)
{
    // A type box of 24 bytes and an index box of 44 put the fragment at 68, and the result is
    // true. Sizes below 8 are refused, as a size of 0 would never advance; sizes beyond the data
    // are refused too, which keeps the unsigned subtraction from wrapping.
    size_t at = 0;
    while (size - at >= 8) {
        const uint32_t box = (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8)
                             | data[at + 3];
        const uint8_t* type = data + at + 4;
        if (std::memcmp(type, "moof", 4) == 0)
            return true;
        if ((std::memcmp(type, "styp", 4) != 0 && std::memcmp(type, "sidx", 4) != 0) || box < 8 || box > size - at)
            return false;
        at += box;
    }
    return false;
}

// kShort means that the last unit was cut to the bytes present and the output can still be sent.
// kFailed means a length was impossible and the output must not be used.
enum class NaluRewrite { kWhole, kShort, kFailed };

// Length-prefixed NAL units of `sample` into `out` in start-code form.
NaluRewrite ToAnnexB(const uint8_t* sample, size_t size, uint32_t lengthSize, std::vector<uint8_t>* out)
{
    // With four-byte lengths, 00 00 00 02 65 88 becomes 00 00 00 01 65 88. Leftover bytes too few
    // for another length are dropped. lengthSize must not be 0, or the loop could not advance.
    static const uint8_t kStart[4] = {0, 0, 0, 1};
    out->clear();
    size_t at = 0;
    while (size - at >= lengthSize) {
        uint64_t length = 0;
        for (uint32_t i = 0; i < lengthSize; ++i)
            length = (length << 8) | sample[at + i];
        // Compares with the whole sample, so only hopeless lengths fail here. In a 10-byte sample
        // a first length of 8 passes, but just 6 bytes follow the four-byte prefix; those 6 are
        // copied and kShort is returned.
        if (length > size || (lengthSize == 4 && (length & 0x80000000u)))
            return NaluRewrite::kFailed;
        at += lengthSize;
        const bool overshoot = length > size - at;
        if (overshoot)
            length = size - at;
        out->insert(out->end(), kStart, kStart + 4);
        out->insert(out->end(), sample + at, sample + at + length);
        at += length;
        if (overshoot)
            return NaluRewrite::kShort;
    }
    return NaluRewrite::kWhole;
}

} // namespace

// Plays fragmented MP4 on one thread: video samples from the main queue and audio samples from the
// alternate queue, merged by time. Each pass of the loop does one thing, such as refilling a
// stream or sending one sample, and then looks at the stop flag again.
void RzHLSStreamingModule::ItunesProcess()
{
    constexpr const char* kName = "orvanti::pelorus::sdk::RzHLSStreamingModule::ItunesProcess";
    // Reset before the workers start. A flag left over from an earlier run, together with a still
    // empty queue, would make drained() end the stream at once.
    mainListDone_.store(false);
    alternateListDone_.store(false);
    std::atomic<bool> downloadStop{false};
    std::thread mainWorker([this, &downloadStop] { FragmentDownloadProcess(&downloadStop); });
    std::thread alternateWorker;
    if (hasAlternate_)
        alternateWorker = std::thread([this, &downloadStop] { AltFragmentDownloadProcess(&downloadStop); });

    const bool video = videoTrack_ >= 0;
    const bool audio = audioTrack_ >= 0;
    if (video) {
        output_.SetUpVideo(duration_, GetVideoInfo());
        // The decoder configuration goes out ahead of the first sample, because in this container
        // it stands in the movie box and not among the samples.
        if (!movie_.parameterSets.empty())
            (void)output_.SendVideo(movie_.parameterSets.data(), movie_.parameterSets.size(), 0.0,
                                    ENUM_INTERFACE_DATA_H264_CONFIG_DATA);
    }
    if (audio) {
        output_.SetUpAudio(duration_);
        if (!movie_.audioConfig.empty())
            (void)output_.SendAudio(movie_.audioConfig.data(), movie_.audioConfig.size(), 0.0,
                                    ENUM_INTERFACE_DATA_AAC_CONFIG_DATA);
    }
    Notify(ENUM_INTERFACE_NOTIFY_PLAYER_PLAYING);

    enum class Next { kSegment, kNothing, kEnd };
    // The next segment of a queue, parsed; kEnd for a segment that is not a
    // movie fragment (playback ends).
    auto take = [this](Stream stream, FragmentSegment* segment) {
        HlsSegmentQueue& queue = stream == Stream::kMain ? mainQueue_ : alternateQueue_;
        std::unique_ptr<HlsSegmentRecord> record = queue.Take();
        if (!record)
            return Next::kNothing;
        if (!LeadingFragment(record->data.data(), record->data.size())) {
            std::fputs(stream == Stream::kMain ? "Error: Main Stream doesn't contain moof Atom\n"
                                               : "Error: Alternate Stream doesn't contain moof Atom\n",
                       stdout);
            std::fflush(stdout);
            return Next::kEnd;
        }
        segment->samples.clear();
        segment->next = 0;
        const HlsFragmentTrack& track = stream == Stream::kMain ? movie_.video : movie_.audio;
        ParseFragments(record->data.data(), record->data.size(), track, &segment->samples, record->startTime);
        // Moving the pointer does not move the bytes, so the offsets just parsed stay valid.
        segment->record = std::move(record);
        return Next::kSegment;
    };
    // True once a stream's worker has queued its last segment and all were taken.
    auto drained = [this](Stream stream) {
        // The flag must be read before the queue size. The worker queues its last segment before
        // setting the flag, so a set flag followed by an empty queue means that nothing more will
        // come; in the opposite order a segment queued in between would be lost.
        const bool done = stream == Stream::kMain ? mainListDone_.load() : alternateListDone_.load();
        return done && (stream == Stream::kMain ? mainQueue_ : alternateQueue_).Size() == 0;
    };

    FragmentSegment main;
    FragmentSegment alternate;
    std::vector<uint8_t> unit;
    bool videoEnded = !video;
    // Audio here comes from the alternate list alone, so without one the audio side counts as
    // ended from the start.
    bool audioEnded = !hasAlternate_;
    if (videoEnded && audioEnded)
        MF_LOG_AS(kName) << "neither a video track nor alternate audio; nothing to play";
    bool first = true;
    while (!stop_.load()) {
        // Both streams are refilled before anything is sent, since the choice below compares their
        // next samples. A segment that yields no samples is still used up, so the next pass takes
        // another.
        if (!videoEnded && main.UsedUp()) {
            if (drained(Stream::kMain)) {
                videoEnded = true;
                continue;
            }
            if (take(Stream::kMain, &main) == Next::kEnd)
                break;
            continue;
        }
        if (!audioEnded && alternate.UsedUp()) {
            if (drained(Stream::kAlternate)) {
                audioEnded = true;
                continue;
            }
            if (take(Stream::kAlternate, &alternate) == Next::kEnd)
                break;
            continue;
        }
        const bool videoLeft = !videoEnded && !main.UsedUp();
        const bool audioLeft = !audioEnded && !alternate.UsedUp();
        if (!videoLeft && !audioLeft) {
            // The presentation is played out; the thread waits for the stop.
            std::this_thread::sleep_for(kEndOfListSleep);
            continue;
        }
        if (first) {
            first = false;
            // After a seek, audio ahead of the new segment's first picture is not played.
            if (clock_.pendingSeek.load() >= 0.0) {
                // Video restarts at a segment's beginning, while audio segments may begin earlier.
                // With the first picture at 10.0, an audio sample at 9.98 is skipped and one at
                // 10.01 is kept.
                if (videoLeft)
                    while (!alternate.UsedUp() && alternate.samples[alternate.next].time < main.samples[main.next].time)
                        ++alternate.next;
                // The seek is over, so GetPosition returns to the last position played. The loop
                // starts again because the skipping may have used up the audio segment.
                clock_.pendingSeek.store(-1.0);
                continue;
            }
        }
        // Audio is sent up to the time of the last picture. After a picture at 10.04, audio at
        // 10.02 goes out, and audio at 10.06 waits for the next picture. Once video has ended,
        // audio is due at once.
        const bool audioDue =
            audioLeft && (!videoLeft || alternate.samples[alternate.next].time <= clock_.lastPosition.load());
        if (audioDue) {
            const HlsFragmentSample& s = alternate.samples[alternate.next++];
            // With no pictures left to set the position, the audio samples carry it forward.
            if (!videoLeft)
                clock_.lastPosition.store(s.time);
            (void)output_.SendAudio(alternate.record->data.data() + s.offset, s.size, s.time, ENUM_INTERFACE_DATA_AAC);
            continue;
        }
        const HlsFragmentSample& s = main.samples[main.next++];
        clock_.lastPosition.store(s.time);
        // A length size of 0 means that no movie box supplied one; four bytes are assumed, and
        // ToAnnexB could not work with 0.
        const NaluRewrite rewrite =
            ToAnnexB(main.record->data.data() + s.offset, s.size, movie_.nalLengthSize ? movie_.nalLengthSize : 4, &unit);
        // An impossible length ends playback, unlike an oversized sample below, which is dropped
        // while the loop goes on.
        if (rewrite == NaluRewrite::kFailed) {
            MF_LOG_AS(kName) << "Failed nalu";
            break;
        }
        if (rewrite == NaluRewrite::kShort)
            MF_LOG_AS(kName) << "nalu length is less";
        if (unit.size() > static_cast<size_t>(kHlsVideoBufferSize)) {
            MF_LOG_AS(kName) << "sample of " << unit.size() << " bytes exceeds the " << kHlsVideoBufferSize
                             << "-byte video buffers; dropped";
            continue;
        }
        (void)output_.SendVideo(unit.data(), unit.size(), s.time, ENUM_INTERFACE_DATA_H264);
    }

    // Both workers refer to the local flag, so they are joined before it goes out of scope. The
    // queues are cleared only after the joins, when nothing can be added any more.
    downloadStop.store(true);
    mainQueue_.WakeAll();
    alternateQueue_.WakeAll();
    mainWorker.join();
    if (alternateWorker.joinable())
        alternateWorker.join();
    mainQueue_.Clear();
    alternateQueue_.Clear();
    if (audio)
        output_.EndAudio();
    if (video)
        output_.EndVideo();
}

// Fills one stream's queue with complete segments. A segment that is a resource of its own gets
// one request, while byte ranges of a shared resource are cut out of as few answers as possible.
// block holds the unfinished segment between requests; it is local, so a stopped download begins
// that segment afresh.
void RzHLSStreamingModule::FragmentDownload(Stream stream, const std::atomic<bool>* stop)
{
    M3u8Parser* record = stream == Stream::kMain ? active_ : &alternate_;
    size_t& cursor = stream == Stream::kMain ? mainCursor_ : alternateCursor_;
    HlsSegmentQueue& queue = stream == Stream::kMain ? mainQueue_ : alternateQueue_;
    const std::string& baseUrl = stream == Stream::kMain ? mediaUrl_ : alternateUrl_;
    if (record->playlistType != 2) {
        MF_LOG() << "playlist type " << record->playlistType << " is not played as fragmented MP4";
        return;
    }
    // Waits while the queue is full; false on a stop.
    auto room = [&] {
        while (!queue.HasRoom() && !stop->load())
            queue.WaitForRoom();
        return !stop->load();
    };
    // The bytes of the data being gathered, in the media budget.
    MediaBudget::Hold gathered(&budget_);
    // Hands the counted bytes over with the data and starts a new count for the next segment. It
    // also advances the cursor, so callers must not do so again.
    auto put = [&](std::vector<uint8_t> data) {
        auto segment = std::make_unique<HlsSegmentRecord>();
        segment->data = std::move(data);
        segment->budget = std::move(gathered);
        gathered = MediaBudget::Hold(&budget_);
        segment->duration = record->segments[cursor].duration;
        segment->startTime = record->segments[cursor].startTime;
        queue.Put(std::move(segment));
        ++cursor;
    };
    // Bytes of the current segment received so far (kept across requests).
    std::vector<uint8_t> block;
    std::atomic<bool>& listDone = stream == Stream::kMain ? mainListDone_ : alternateListDone_;
    while (room()) {
        if (cursor >= record->segments.size()) {
            // Set only after the last segment has been queued, which is the order drained() relies
            // on.
            listDone.store(true);
            std::this_thread::sleep_for(kEndOfListSleep);
            continue;
        }
        const M3u8Segment& segment = record->segments[cursor];
        if (segment.byteRangeLength <= 0) {
            // A resource of its own per segment.
            std::vector<uint8_t> data;
            const HlsSegmentResult r = FetchHlsSegment(record, cursor, baseUrl, stop, &data,
                                                       [&](const uint8_t*, size_t length) -> long {
                                                           return gathered.Add(length, stop) ? static_cast<long>(length)
                                                                                             : -1;
                                                       });
            if (r == HlsSegmentResult::kProtected) {
                Notify(ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT);
                return;
            }
            if (stop->load())
                return;
            if (r == HlsSegmentResult::kOk) {
                put(std::move(data));
            } else {
                // Bytes of a failed download were already counted and would otherwise weigh on the
                // next segment.
                gathered.Release();
                ++cursor;
            }
            continue;
        }
        if (static_cast<uint64_t>(segment.byteRangeLength) > kHlsMaxSegmentBytes) {
            MF_LOG() << "segment " << segment.sequence << " longer than " << kHlsMaxSegmentBytes
                     << " bytes; passed over";
            ++cursor;
            block.clear();
            gathered.Release();
            continue;
        }
        // Remembered so that the end of the round can tell whether the request brought any
        // progress.
        const size_t before = cursor;
        const size_t had = block.size();
        // Consecutive segments come from one answer; a gap ends it and the
        // next request starts at the next segment's offset.
        auto sink = [&](const uint8_t* bytes, size_t length) {
            // One piece of data may finish several segments. With ranges of 500 bytes at 1000 and
            // 700 bytes at 1500, the first ends at 1500, where the second begins, so the same
            // answer goes on; a second range at 1600 would end it.
            while (length) {
                const M3u8Segment& current = record->segments[cursor];
                const size_t want = static_cast<size_t>(current.byteRangeLength) - block.size();
                const size_t n = length < want ? length : want;
                if (!gathered.Add(n, stop))
                    return false;
                block.insert(block.end(), bytes, bytes + n);
                bytes += n;
                length -= n;
                if (block.size() < static_cast<size_t>(current.byteRangeLength))
                    continue;
                const int64_t end = current.byteRangeOffset + current.byteRangeLength;
                // put advances the cursor, so the end offset is computed beforehand. The vector is
                // cleared after the move to give it a definite empty state.
                put(std::move(block));
                block.clear();
                // Waiting for room inside the sink holds back the running download until playback
                // has taken a segment.
                if (!room() || cursor >= record->segments.size())
                    return false;
                const M3u8Segment& following = record->segments[cursor];
                if (following.byteRangeOffset != end || following.byteRangeLength <= 0
                    || static_cast<uint64_t>(following.byteRangeLength) > kHlsMaxSegmentBytes
                    || following.uri != current.uri)
                    return false;
            }
            return !stop->load();
        };
        uint64_t received = 0;
        // Continues after the bytes already held: for a segment at 1500 with 200 bytes in block,
        // the request starts at 1700.
        const uint64_t from = static_cast<uint64_t>(segment.byteRangeOffset) + block.size();
        const HlsSegmentResult r = FetchHlsResourceFrom(record, cursor, baseUrl, stop, from, sink, &received);
        if (r == HlsSegmentResult::kProtected) {
            Notify(ENUM_INTERFACE_NOTIFY_ERROR_DRM_CONTENT);
            return;
        }
        if (stop->load())
            return;
        // Nothing came for this segment: it is passed over.
        if (r == HlsSegmentResult::kPassOver && cursor == before && block.size() == had) {
            ++cursor;
            block.clear();
            gathered.Release();
        }
    }
}

} // namespace orvanti::pelorus::sdk

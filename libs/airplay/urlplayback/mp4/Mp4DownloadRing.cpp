/*
 * Streams a byte range of a remote file through a fixed ring buffer. The download thread appends
 * at `downloaded_` and the reader frees space by raising `consumed_`; both are totals since the
 * range began, and modulo the ring size they give positions in it. After a wait each side checks
 * the counts again, since a wake-up alone proves nothing. A new range needs the old thread joined
 * first, because the URL and range fields have no lock.
 */
#include "libs/airplay/urlplayback/mp4/Mp4DownloadRing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "libs/airplay/urlplayback/HttpFetch.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

namespace {
// Pause before reconnecting after a dropped connection.
constexpr auto kReconnectPause = std::chrono::milliseconds(100);
} // namespace

Mp4DownloadRing::Mp4DownloadRing(std::function<void()> onFailure)
    : onFailure_(std::move(onFailure))
    , ring_(new uint8_t[kRingBytes])
{
}

Mp4DownloadRing::~Mp4DownloadRing() { Stop(); }

void Mp4DownloadRing::Start(const std::string& url, uint64_t offset, uint64_t end)
{
    // The running thread reads the URL, range and counts, so it must be gone before they change.
    Stop();
    url_ = url;
    rangeStart_ = offset;
    rangeEnd_ = end;
    downloaded_ = 0;
    consumed_ = 0;
    failed_ = false;
    finished_ = false;
    // Stop has just raised this flag; the TryWait calls then drop wake-ups left over from the last
    // download.
    stop_ = false;
    (void)space_.TryWait();
    (void)data_.TryWait();
    thread_ = std::thread([this] { DownloadThread(); });
}

void Mp4DownloadRing::Stop()
{
    // Set before the release, so a download thread woken from a full ring sees it and leaves.
    stop_ = true;
    space_.Release();
    if (thread_.joinable())
        thread_.join();
}

// Runs on `thread_`, so `onFailure_` must not call Start or Stop: the thread would join itself.
void Mp4DownloadRing::DownloadThread()
{
    while (!stop_ && rangeStart_ + downloaded_ < rangeEnd_) {
        HttpFetchRequest request;
        request.url = url_;
        request.form = HttpRequestForm::kRanged;
        // The range's last byte is inclusive: start 1000, 500 received and end 5000 ask for 1500
        // to 4999.
        request.range = ByteRange(static_cast<long long>(rangeStart_ + downloaded_),
                                  static_cast<long long>(rangeEnd_) - 1);
        request.abort = &stop_;
        request.streamSink = [this](const uint8_t* data, size_t length) { return Sink(data, length); };
        const HttpFetchResult result = HttpFetch(request);
        if (stop_)
            break;
        // These errors end the download; others pause on `space_`, which Stop can cut short, and
        // ask again.
        if (result.error == HttpFetchError::kStatus || result.error == HttpFetchError::kBadUrl
            || result.error == HttpFetchError::kRefusedAddress || result.error == HttpFetchError::kTooManyRedirects) {
            MF_LOG() << "media download ended at " << rangeStart_ + downloaded_ << ": status " << result.status;
            // Told before readers can see the failure, so a reader that gets
            // kFailed knows the owner was notified.
            if (onFailure_)
                onFailure_();
            failed_ = true;
            data_.Release();
            return;
        }
        // A dropped connection: reconnect from the first byte not yet received.
        if (result.error != HttpFetchError::kNone)
            (void)space_.Wait(kReconnectPause);
    }
    finished_ = true;
    data_.Release();
}

bool Mp4DownloadRing::Sink(const uint8_t* data, size_t length)
{
    while (length > 0) {
        if (stop_)
            return false;
        const uint64_t downloaded = downloaded_.load();
        const uint64_t unconsumed = downloaded - consumed_.load();
        if (unconsumed >= kRingBytes) {
            // Full (an empty ring is not a full one: the counts tell them apart).
            (void)space_.Wait(std::chrono::seconds(1));
            continue;
        }
        const size_t write = static_cast<size_t>(downloaded % kRingBytes);
        // Limited by free space and by the ring's edge: at position 10485000 only 760 bytes fit,
        // and the next pass goes on at 0.
        const size_t room = std::min<size_t>(kRingBytes - static_cast<size_t>(unconsumed), kRingBytes - write);
        const size_t n = std::min(room, length);
        std::memcpy(ring_.get() + write, data, n);
        // Raised after the copy, because the reader takes everything below this count as written.
        downloaded_ += n;
        data += n;
        length -= n;
        data_.Release();
    }
    return true;
}

void Mp4DownloadRing::SkipTo(uint64_t offset)
{
    // Without this skip, a ring full of bytes before `offset` would leave the reader waiting for
    // data and the download waiting for space.
    const uint64_t target = std::min(offset - rangeStart_, downloaded_.load());
    if (target > consumed_.load()) {
        consumed_ = target;
        space_.Release();
    }
}

Mp4DownloadRing::ReadResult Mp4DownloadRing::Read(uint8_t* destination, size_t length, uint64_t offset,
                                                  const std::atomic<bool>* abort)
{
    if (!thread_.joinable() || length > kRingBytes || offset < rangeStart_ + consumed_.load() || offset > rangeEnd_
        || length > rangeEnd_ - offset)
        return kNotHeld;
    // Far ahead of what arrived: start again there instead of waiting for
    // the download to get through everything in between.
    if (offset > rangeStart_ + downloaded_.load() + kRingBytes)
        Start(url_, offset, rangeEnd_);
    // Computed after the possible restart, which moves `rangeStart_`.
    const uint64_t end = offset - rangeStart_ + length;
    for (int waits = 0; downloaded_.load() < end;) {
        SkipTo(offset);
        // The count is loaded again because the last bytes may have arrived since the loop's test.
        if (stop_ || failed_ || (abort && abort->load()) || (finished_ && downloaded_.load() < end) || waits == kReadWaits)
            return kFailed;
        if (!data_.Wait(std::chrono::seconds(1)))
            ++waits;
    }
    SkipTo(offset);
    const size_t at = static_cast<size_t>((offset - rangeStart_) % kRingBytes);
    const size_t first = std::min(length, kRingBytes - at);
    std::memcpy(destination, ring_.get() + at, first);
    std::memcpy(destination + first, ring_.get(), length - first);
    // Raised after both copies, since the download may overwrite anything below it.
    consumed_ = end;
    space_.Release();
    return kRead;
}

} // namespace orvanti::pelorus::sdk

/*
 * Serves a demuxer's reads of a remote MP4 from the cheapest place that holds the bytes: the movie
 * box in memory, then the read-ahead ring, then a separate ranged request. The demuxer reports
 * where the movie box and media data lie through the callbacks, and that fills the first two.
 * Reset must come before a new file, as it ends the old download and rearms the fetches that
 * Release aborted.
 */
#include "libs/airplay/urlplayback/mp4/Mp4MediaSource.h"

#include <cstring>

#include "libs/airplay/urlplayback/HttpFetch.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

Mp4MediaSource::Mp4MediaSource(std::function<void()> onDownloadFailure, const std::atomic<bool>* readAbort)
    : readAbort_(readAbort)
    , ring_(std::move(onDownloadFailure))
{
}

Mp4MediaSource::~Mp4MediaSource() { Release(); }

void Mp4MediaSource::Reset(const std::string& url)
{
    Release();
    url_ = url;
    fileLength_ = -1;
    // Release leaves this set, which would abort the next file's fetches.
    fetchAbort_ = false;
}

void Mp4MediaSource::Release()
{
    fetchAbort_ = true;
    ring_.Stop();
    ready_ = false;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint8_t>().swap(movieBox_);
    // Equal bounds make the movie box test in Read fail for every offset.
    movieFirst_ = movieEnd_ = 0;
}

urlplayback::Mp4DemuxerCallbacks Mp4MediaSource::Callbacks()
{
    // Captureless lambdas convert to plain function pointers and find the object through
    // `context`, so this source must outlive any use of the callbacks.
    urlplayback::Mp4DemuxerCallbacks c;
    c.context = this;
    c.size = [](void* self) { return static_cast<Mp4MediaSource*>(self)->FileLength(); };
    c.read = [](void* destination, size_t length, uint64_t offset, void* self) {
        return static_cast<Mp4MediaSource*>(self)->Read(static_cast<uint8_t*>(destination), length, offset);
    };
    c.movieBoxFound = [](uint64_t offset, uint64_t size, void* self) {
        (void)static_cast<Mp4MediaSource*>(self)->DownloadMovieBox(offset, size);
    };
    c.mediaDataFound = [](uint64_t offset, uint64_t size, void* self) {
        (void)static_cast<Mp4MediaSource*>(self)->StartDataDownload(offset, size);
    };
    return c;
}

int64_t Mp4MediaSource::FileLength()
{
    // Only a success is cached; after a failure the next call asks again.
    if (fileLength_ >= 0)
        return fileLength_;
    HttpFetchRequest request;
    request.url = url_;
    request.form = HttpRequestForm::kRanged;
    request.range = ByteRange(0, -1);
    request.totalSeconds = kSegmentFetchSeconds;
    request.abort = playerAbort_ ? playerAbort_ : &fetchAbort_;
    // Only the head matters.
    request.streamSink = [](const uint8_t*, size_t) { return false; };
    const HttpFetchResult result = HttpFetch(request);
    if (result.error != HttpFetchError::kNone || result.status < 200 || result.status > 299)
        return -1;
    if (result.head.contentRangeTotal < 0) {
        MF_LOG_AS("orvanti::pelorus::sdk::RzMp4StreamingModule::FileLength")
            << "Content-Range: Header Not found: " << url_;
        return -1;
    }
    fileLength_ = result.head.contentRangeTotal;
    return fileLength_;
}

bool Mp4MediaSource::FetchRange(uint8_t* destination, uint64_t length, uint64_t offset)
{
    // The inclusive end below would wrap for an empty range at offset 0. Offset 100 and length 50
    // ask for 100 to 149.
    if (length == 0)
        return true;
    HttpFetchRequest request;
    request.url = url_;
    request.form = HttpRequestForm::kRanged;
    request.range = ByteRange(static_cast<long long>(offset), static_cast<long long>(offset + length - 1));
    request.abort = playerAbort_ ? playerAbort_ : &fetchAbort_;
    request.readTimeoutSeconds = 4;
    request.totalSeconds = kSegmentFetchSeconds;
    uint64_t filled = 0;
    request.streamSink = [&](const uint8_t* data, size_t n) {
        // Clamped so that a body longer than the range cannot overrun `destination`.
        const uint64_t take = std::min<uint64_t>(n, length - filled);
        std::memcpy(destination + filled, data, take);
        filled += take;
        return filled < length;
    };
    const HttpFetchResult result = HttpFetch(request);
    // A 200 would be the file from its start, not the range.
    return result.error == HttpFetchError::kNone && result.status == 206 && filled == length;
}

bool Mp4MediaSource::DownloadMovieBox(uint64_t offset, uint64_t size)
{
    // The size comes from the file, so it is bounded before memory is taken for it.
    if (size == 0 || size > kMaxMovieBoxBytes) {
        MF_LOG() << "movie box of " << size << " bytes not copied";
        return false;
    }
    // Filled aside, so a failed fetch leaves the current box and its bounds matching.
    std::vector<uint8_t> box(size);
    if (!FetchRange(box.data(), size, offset)) {
        MF_LOG() << "movie box download failed";
        return false;
    }
    movieBox_ = std::move(box);
    movieFirst_ = offset;
    movieEnd_ = offset + size;
    return true;
}

bool Mp4MediaSource::StartDataDownload(uint64_t offset, uint64_t size)
{
    const int64_t length = FileLength();
    // With an unknown length, data at 4096 of size 1000000 ends the download at 1004096.
    const uint64_t end = length >= 0 ? uint64_t(length) : offset + size;
    if (offset >= end) {
        MF_LOG() << "media data at " << offset << " lies past the file's end " << end;
        return false;
    }
    ring_.Start(url_, offset, end);
    ready_ = true;
    return true;
}

int Mp4MediaSource::Read(uint8_t* destination, size_t length, uint64_t offset)
{
    // The whole read must lie in the box: with bounds 32 and 1032, offset 1000 takes 32 bytes from
    // memory, but 33 go on to the ring.
    if (offset >= movieFirst_ && offset < movieEnd_ && length <= movieEnd_ - offset) {
        std::memcpy(destination, movieBox_.data() + (offset - movieFirst_), length);
        return 0;
    }
    switch (ring_.Read(destination, length, offset, readAbort_)) {
    case Mp4DownloadRing::kRead:
        return 0;
    case Mp4DownloadRing::kFailed:
        return -1;
    case Mp4DownloadRing::kNotHeld:
        break;
    }
    // FetchRange listens to other flags, so the read abort is checked before a connection is
    // opened.
    if (readAbort_ && readAbort_->load())
        return -1;
    return FetchRange(destination, length, offset) ? 0 : -1;
}

} // namespace orvanti::pelorus::sdk

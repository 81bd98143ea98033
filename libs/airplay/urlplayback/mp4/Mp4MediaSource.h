// Where the MP4 player's demuxer gets its bytes: the file length from a
// ranged request, an in-memory copy of the movie box, the read-ahead ring
// from the media data on, and a one-off ranged request for anything else.
// Its four callbacks are the demuxer's.
//
// Threads: the callbacks run on whoever calls the demuxer (Init's caller,
// then the playback worker; the demuxer serialises them); the ring's failure
// callback runs on the download thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "libs/airplay/urlplayback/mp4/Mp4Demuxer.h"
#include "libs/airplay/urlplayback/mp4/Mp4DownloadRing.h"

namespace orvanti::pelorus::sdk {

class Mp4MediaSource {
public:
    // The largest movie box copied into memory.
    static constexpr uint64_t kMaxMovieBoxBytes = 64ull * 1024 * 1024;

    // `onDownloadFailure` runs on the download thread when the server refuses
    // the rest of the file; `readAbort` ends the reads' waits.
    Mp4MediaSource(std::function<void()> onDownloadFailure, const std::atomic<bool>* readAbort);
    ~Mp4MediaSource();
    Mp4MediaSource(const Mp4MediaSource&) = delete;
    Mp4MediaSource& operator=(const Mp4MediaSource&) = delete;

    // Forgets the last file (stopping its download) and takes `url`.
    void Reset(const std::string& url);
    // While set, the player's flag in place of the source's own ends the
    // header and index fetches (the module's set-up).
    void SetPlayerAbort(const std::atomic<bool>* abort) { playerAbort_ = abort; }
    urlplayback::Mp4DemuxerCallbacks Callbacks();

    // The total of the answer's Content-Range to "bytes=0-"; -1 without one
    // (logged) or on any failure.
    int64_t FileLength();
    // The box's bytes into memory; false (reads then go to the network) on failure.
    bool DownloadMovieBox(uint64_t offset, uint64_t size);
    // (Re)starts the read-ahead at `offset`; `size` ends it when the file's
    // length is unknown.
    bool StartDataDownload(uint64_t offset, uint64_t size);
    // 0 when `length` bytes at `offset` are in `destination`, -1 otherwise.
    int Read(uint8_t* destination, size_t length, uint64_t offset);

    bool DataReady() const { return ready_; }
    bool DownloadFailed() const { return ring_.Failed(); }
    // Ends a read's wait (after the read abort flag was set).
    void WakeReader() { ring_.WakeReader(); }
    // Stops the download and drops the movie box; Reset makes it usable again.
    void Release();

private:
    // `length` bytes at `offset` over a new connection; false on any failure.
    bool FetchRange(uint8_t* destination, uint64_t length, uint64_t offset);

    std::string url_;
    int64_t fileLength_ = -1;
    std::vector<uint8_t> movieBox_;
    uint64_t movieFirst_ = 0;
    uint64_t movieEnd_ = 0;
    bool ready_ = false;
    const std::atomic<bool>* readAbort_;
    // The player's flag, which ends the header and index fetches too.
    const std::atomic<bool>* playerAbort_ = nullptr;
    // Ends the module's own fetches at Release.
    std::atomic<bool> fetchAbort_{false};
    Mp4DownloadRing ring_;
};

} // namespace orvanti::pelorus::sdk

// Reader of progressive (non-fragmented) MP4 and QuickTime files. It never
// touches the file: the owner serves its size and byte ranges through
// callbacks and learns where the movie box and the media data lie, so it can
// download them. Samples come out in file order, which is what a source that
// delivers the file front to back needs.
#pragma once

#include "libs/airplay/urlplayback/mp4/Mp4Box.h"
#include "libs/airplay/urlplayback/mp4/Mp4Pool.h"
#include "libs/airplay/urlplayback/mp4/Mp4Track.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace orvanti::urlplayback {

// All callbacks get `context` as their last argument and may be called from
// any thread that calls the demuxer; `read` may block while the owner
// downloads.
struct Mp4DemuxerCallbacks {
    int64_t (*size)(void* context) = nullptr; // negative when unknown
    int (*read)(void* destination, size_t length, uint64_t offset, void* context) = nullptr; // 0 when delivered
    void (*movieBoxFound)(uint64_t offset, uint64_t size, void* context) = nullptr;
    void (*mediaDataFound)(uint64_t offset, uint64_t size, void* context) = nullptr;
    void* context = nullptr;
};

// The 3GPP asset strings of the movie's user data.
struct Mp4Metadata {
    std::string title, author, copyright, description, performer, genre, rating, album;
    std::string language = "eng";
};

struct Mp4Movie {
    Mp4Box* root = nullptr;
    GrowArray<Mp4Track*>* tracks = nullptr;
    uint32_t timescale = 0;
    uint64_t duration = 0; // microseconds
    int rotation = 0;      // 0..3, quarter turns clockwise
    bool rotationSet = false;
    Mp4Box* mediaData = nullptr;
};

class Mp4Demuxer {
public:
    ~Mp4Demuxer();

    // Reads the movie; null when the arena or the movie walk fails. A file
    // without a movie box gives a demuxer without tracks. `metadata`, when
    // given, is filled and must outlive nothing: it is not kept.
    static std::unique_ptr<Mp4Demuxer> Open(const Mp4DemuxerCallbacks& callbacks, Mp4Metadata* metadata,
                                            int* rotation);

    size_t TrackCount();
    // Kind (kMp4KindAudio or kMp4KindVideo) and codec id; -1 for an unknown track.
    [[nodiscard]] int GetTrackInfo(uint32_t track, int* kind, uint32_t* codecId);
    const uint8_t* GetCodecConfig(uint32_t track);
    uint32_t GetCodecConfigSize(uint32_t track);
    // Null for an unknown track; valid as long as the demuxer.
    const Mp4CodecRecord* GetCodecRecord(uint32_t track);
    uint64_t GetLastSampleIndex(uint32_t track);
    uint32_t LargestSampleSize();
    uint64_t Duration();

    // Presentation time of a sample in microseconds; 0 for an unknown track.
    int64_t GetSampleTime(uint32_t track, uint64_t sample);
    // Moves the cursors to the sync sample at or before `time` (audio follows
    // the video) and restarts the owner's download at the lowest of their
    // offsets; returns the last index computed, 0 when nothing changed.
    uint64_t Seek(int64_t time);
    // Reads the next sample in file order into `destination` (`capacity`
    // bytes). 0 when delivered; -1 at the end of data, on a read error, for an
    // empty sample or one larger than `capacity` (that sample is skipped).
    [[nodiscard]] int ReadSample(uint8_t* destination, size_t capacity, uint32_t* track, uint64_t* sample,
                                 uint32_t* length);

    // True when every audio and video sample has been read.
    bool AtEnd();

    int AudioTrack() const { return audioTrack_; }
    int VideoTrack() const { return videoTrack_; }

private:
    Mp4Demuxer() = default;
    bool WalkMovie(Mp4Metadata* metadata);
    bool ParseTrack(Mp4Box* trak, uint32_t index, Mp4Track** track);
    bool ParseSampleDescription(Mp4Track* track, Mp4Box* stsd);
    void ReadAssets(Mp4Box* udta, Mp4Metadata* metadata);
    int64_t EditOffset(Mp4Box* trak, const Mp4Track& track);
    Mp4Track* TrackAt(uint32_t track);
    uint64_t& CursorOf(const Mp4Track* track) { return track->kind == kMp4KindAudio ? audioCursor_ : videoCursor_; }

    Mp4Pool arena_;
    Mp4DemuxerCallbacks callbacks_;
    Mp4Source source_;
    Mp4Movie movie_;
    int64_t fileSize_ = -1;
    uint64_t audioCursor_ = 0;
    uint64_t videoCursor_ = 0;
    int64_t readPosition_ = -1;
    int audioTrack_ = -1;
    int videoTrack_ = -1;
    uint8_t* scratch_ = nullptr; // gap bytes, read and dropped
    std::recursive_mutex mutex_;
};

} // namespace orvanti::urlplayback

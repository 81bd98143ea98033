// One track of an MP4 movie: its codec description and its sample tables, and
// the conversions between sample numbers, file offsets and presentation times.
// The table lookups keep cursors (time-to-sample, composition offsets,
// sample-to-chunk), so walking the samples in order costs one pass over each
// table; any jump back restarts a walk from the first entry.
#pragma once

#include "libs/airplay/urlplayback/mp4/Mp4Box.h"

#include <cstdint>

namespace orvanti::urlplayback {

struct Mp4Movie;

constexpr int kMp4KindAudio = 1;
constexpr int kMp4KindVideo = 2;

struct Mp4CodecRecord {
    // video
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t frameCount = 0;
    uint32_t nalLengthSize = 0;
    // audio
    uint16_t channelCount = 0;
    uint32_t sampleRate = 0;
    uint16_t sampleSize = 0;
    // both
    uint32_t codecId = 0;
    const uint8_t* config = nullptr; // arena bytes
    uint32_t configLength = 0;
};

struct Mp4Track {
    uint32_t index = 0; // among the movie's trak boxes
    uint32_t timescale = 0;
    Mp4Box* stbl = nullptr;
    int kind = 0;
    Mp4CodecRecord* codec = nullptr;
    Mp4Movie* movie = nullptr;
    bool valid = false;
    int64_t editOffset = 0; // microseconds

    // Reads stsz, stsc, stco/co64, stss, stts and ctts; false when one is
    // missing, has another version or lists more entries than its box holds.
    bool BuildTables(Mp4Box* sampleTable);

    uint64_t SampleCount() const { return sampleCount_; }
    uint32_t LargestSampleSize() const { return largestSize_; }
    uint64_t TotalSize() const { return totalSize_; }
    uint32_t SampleSize(uint64_t sample) const;
    // File offset of the sample; 0 when its chunk is not in the chunk table or
    // the sum does not fit.
    uint64_t SampleOffset(uint64_t sample);
    // Presentation time in microseconds, edit offset and composition offset
    // included; 0 past the time-to-sample table.
    int64_t SampleTime(uint64_t sample);
    // The sample presented at `time` microseconds; 0 before the first.
    uint64_t SampleForTime(int64_t time);
    // The sync sample at or before `sample`.
    uint64_t SyncSampleAtOrBefore(uint64_t sample) const;

    int64_t Microseconds(int64_t ticks) const;

private:
    struct TimeCursor {
        uint64_t entry = 0;
        uint64_t samplesBefore = 0;
        uint64_t ticksBefore = 0;
    };
    struct OffsetCursor {
        uint64_t entry = 0;
        uint64_t samplesBefore = 0; // before the run of `entry`
        uint64_t lastSample = UINT64_MAX;
        uint64_t lastChunk = 0;
        uint64_t lastOffset = 0;
    };
    struct CompositionCursor {
        uint64_t entry = 0;
        uint64_t samplesBefore = 0;
    };

    int64_t CompositionTicks(uint64_t sample);
    // Moves the time cursor to the stts entry holding `sample`; false past the end.
    bool SeekTimeEntry(uint64_t sample);
    uint64_t ChunkOffset(uint64_t chunk) const;

    const uint8_t* stsz_ = nullptr;
    const uint8_t* stsc_ = nullptr;
    const uint8_t* chunkOffsets_ = nullptr;
    const uint8_t* stss_ = nullptr;
    const uint8_t* stts_ = nullptr;
    const uint8_t* ctts_ = nullptr;
    uint64_t sampleCount_ = 0;
    uint32_t constantSize_ = 0;
    uint32_t largestSize_ = 0;
    uint64_t totalSize_ = 0;
    uint64_t stscCount_ = 0;
    uint64_t chunkCount_ = 0;
    bool offsets64_ = false;
    uint64_t stssCount_ = 0;
    uint64_t sttsCount_ = 0;
    uint64_t cttsCount_ = 0;
    TimeCursor time_;
    OffsetCursor offset_;
    CompositionCursor composition_;
};

} // namespace orvanti::urlplayback

/*
 * Answers where a sample lies, how large it is and when it plays, straight from the bytes of the
 * MP4 sample tables. BuildTables must succeed first: it checks each table's entry count against
 * its box, and the lookups rely on that. The tables are run-length coded, so offset, time and
 * composition lookups keep cursors that move forward cheaply and start over when asked for
 * something earlier. Lookups that move a cursor change the object, so concurrent calls need a lock
 * outside.
 */
#include "libs/airplay/urlplayback/mp4/Mp4Track.h"

#include "libs/airplay/urlplayback/mp4/Mp4Bytes.h"

namespace orvanti::urlplayback {

namespace {

// The table's bytes when the box holds `count` entries of `entrySize` bytes
// from `first` on; null otherwise.
const uint8_t* TableBytes(Mp4Box* box, uint64_t first, uint64_t countAt, uint64_t entrySize, uint64_t* count)
{
    if (!box || box->size < first)
        return nullptr;
    const uint8_t* bytes = box->Bytes();
    if (!bytes)
        return nullptr;
    *count = Mp4Be32(bytes + countAt);
    // Dividing avoids an overflow in count times size: a 40-byte box with entries from 16 holds at
    // most 24 / 12 = 2 entries of 12 bytes.
    if (*count > (box->size - first) / entrySize)
        return nullptr;
    return bytes;
}
} // namespace

// Positions count from the box start: 8 bytes of header, 4 of version and flags, then the fields.
// Most tables have their count at 12 and entries at 16; stsz has a constant size at 12, its count
// at 16 and sizes from 20.
bool Mp4Track::BuildTables(Mp4Box* sampleTable)
{
    stbl = sampleTable;
    Mp4Box* stsz = sampleTable->Find(Mp4Type("stsz"));
    Mp4Box* stsc = sampleTable->Find(Mp4Type("stsc"));
    Mp4Box* stco = sampleTable->Find(Mp4Type("stco"));
    if (!stco) {
        stco = sampleTable->Find(Mp4Type("co64"));
        offsets64_ = stco != nullptr;
    }
    Mp4Box* stts = sampleTable->Find(Mp4Type("stts"));
    if (!stsz || !stsc || !stco || !stts || stsz->size < 20)
        return false;

    stsz_ = stsz->Bytes();
    if (!stsz_ || stsz_[8] != 0)
        return false;
    constantSize_ = Mp4Be32(stsz_ + 12);
    sampleCount_ = Mp4Be32(stsz_ + 16);
    if (constantSize_ != 0) {
        largestSize_ = constantSize_;
        totalSize_ = uint64_t(constantSize_) * sampleCount_;
    } else {
        // Keeps the reads at `20 + 4 * i`, here and in SampleSize, inside the box.
        if (sampleCount_ > (stsz->size - 20) / 4)
            return false;
        for (uint64_t i = 0; i < sampleCount_; ++i) {
            uint32_t size = Mp4Be32(stsz_ + 20 + 4 * i);
            largestSize_ = size > largestSize_ ? size : largestSize_;
            totalSize_ += size;
        }
    }
    if (!(stsc_ = TableBytes(stsc, 16, 12, 12, &stscCount_)))
        return false;
    if (!(chunkOffsets_ = TableBytes(stco, 16, 12, offsets64_ ? 8 : 4, &chunkCount_)))
        return false;
    if (!(stts_ = TableBytes(stts, 16, 12, 8, &sttsCount_)))
        return false;
    // Optional: without stss every sample counts as a sync sample, and without ctts composition
    // offsets are 0. A table that is present but malformed fails the track.
    if (Mp4Box* stss = sampleTable->Find(Mp4Type("stss"))) {
        if (!(stss_ = TableBytes(stss, 16, 12, 4, &stssCount_)) || stss_[8] != 0)
            return false;
    }
    if (Mp4Box* ctts = sampleTable->Find(Mp4Type("ctts"))) {
        if (!(ctts_ = TableBytes(ctts, 16, 12, 8, &cttsCount_)))
            return false;
    }
    return true;
}

uint32_t Mp4Track::SampleSize(uint64_t sample) const
{
    if (sample >= sampleCount_)
        return 0;
    return constantSize_ ? constantSize_ : Mp4Be32(stsz_ + 20 + 4 * sample);
}

// Does not check `chunk`; the caller must keep it below `chunkCount_`.
uint64_t Mp4Track::ChunkOffset(uint64_t chunk) const
{
    return offsets64_ ? Mp4Be64(chunkOffsets_ + 16 + 8 * chunk) : Mp4Be32(chunkOffsets_ + 16 + 4 * chunk);
}

// Finds the run of equally filled chunks holding the sample, then its chunk, then adds the sizes
// before it there. With runs of 3 samples from chunk 1 and 2 from chunk 3, sample 7 passes the
// first run (2 * 3 = 6) and is second in zero-based chunk 2, so its offset is that chunk's plus
// the size of sample 6. A result of 0 also stands for failure.
uint64_t Mp4Track::SampleOffset(uint64_t sample)
{
    if (sample >= sampleCount_)
        return 0;
    OffsetCursor& c = offset_;
    if (sample < c.samplesBefore)
        c = OffsetCursor{};
    uint64_t perChunk = 1;
    uint64_t firstChunk = 0;
    if (stscCount_ != 0) {
        for (;;) {
            const uint8_t* entry = stsc_ + 16 + 12 * c.entry;
            perChunk = Mp4Be32(entry + 4);
            // Chunk numbers in the table start at 1.
            firstChunk = Mp4Be32(entry) ? Mp4Be32(entry) - 1 : 0;
            // The last run has no end of its own; the check against `chunkCount_` bounds it.
            if (c.entry + 1 >= stscCount_)
                break;
            uint64_t nextFirst = Mp4Be32(entry + 12) ? Mp4Be32(entry + 12) - 1 : 0;
            uint64_t chunks = nextFirst > firstChunk ? nextFirst - firstChunk : 0;
            uint64_t runSamples = 0;
            uint64_t end = 0;
            // An overflow means the run ends beyond any sample number, so the sample lies in it.
            if (__builtin_mul_overflow(chunks, perChunk, &runSamples) ||
                __builtin_add_overflow(runSamples, c.samplesBefore, &end) || sample < end)
                break;
            c.samplesBefore = end;
            ++c.entry;
        }
    }
    if (perChunk == 0)
        return 0;
    uint64_t chunk = 0;
    if (__builtin_add_overflow(firstChunk, (sample - c.samplesBefore) / perChunk, &chunk) || chunk >= chunkCount_)
        return 0;
    uint64_t place = (sample - c.samplesBefore) % perChunk;
    uint64_t within = 0;
    // The next sample in the same chunk only adds the previous size; summing from the chunk's
    // start each time would make a sequential read quadratic per chunk.
    if (c.lastSample != UINT64_MAX && c.lastSample + 1 == sample && c.lastChunk == chunk && place != 0) {
        within = c.lastOffset + SampleSize(c.lastSample);
    } else if (constantSize_) {
        if (__builtin_mul_overflow(uint64_t(constantSize_), place, &within))
            return 0;
    } else {
        for (uint64_t i = sample - place; i < sample; ++i)
            within += SampleSize(i);
    }
    c.lastSample = sample;
    c.lastChunk = chunk;
    c.lastOffset = within;
    uint64_t result = 0;
    if (__builtin_add_overflow(ChunkOffset(chunk), within, &result))
        return 0;
    return result;
}

int64_t Mp4Track::Microseconds(int64_t ticks) const
{
    if (timescale == 0)
        return 0;
    // Split so that large tick counts do not overflow when multiplied: 100000 ticks at 90000 give
    // 1000000 + 111111 microseconds.
    int64_t whole = ticks / int64_t(timescale);
    int64_t rest = ticks % int64_t(timescale);
    int64_t micros = 0;
    // Hostile tables can name times no file plays; they wrap instead of trapping.
    if (__builtin_mul_overflow(whole, int64_t(1000000), &micros))
        return whole < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
    return micros + rest * 1000000 / int64_t(timescale);
}

int64_t Mp4Track::CompositionTicks(uint64_t sample)
{
    if (!ctts_ || cttsCount_ == 0)
        return 0;
    CompositionCursor& c = composition_;
    if (sample < c.samplesBefore)
        c = CompositionCursor{};
    while (c.entry < cttsCount_) {
        const uint8_t* entry = ctts_ + 16 + 8 * c.entry;
        uint64_t count = Mp4Be32(entry);
        if (sample < c.samplesBefore + count) {
            uint32_t value = Mp4Be32(entry + 4);
            // Version 1 offsets are signed: 0xFFFFFFFF is -1 there but 4294967295 in version 0.
            return ctts_[8] == 1 ? int64_t(int32_t(value)) : int64_t(value);
        }
        c.samplesBefore += count;
        ++c.entry;
    }
    return 0;
}

// Moves `time_` to the run holding the sample, keeping `samplesBefore` and `ticksBefore` as the
// sums over all earlier runs. False when the table ends first.
bool Mp4Track::SeekTimeEntry(uint64_t sample)
{
    if (sample < time_.samplesBefore)
        time_ = TimeCursor{};
    while (time_.entry < sttsCount_) {
        const uint8_t* entry = stts_ + 16 + 8 * time_.entry;
        uint64_t count = Mp4Be32(entry);
        if (sample < time_.samplesBefore + count)
            return true;
        time_.samplesBefore += count;
        time_.ticksBefore += count * Mp4Be32(entry + 4);
        ++time_.entry;
    }
    return false;
}

int64_t Mp4Track::SampleTime(uint64_t sample)
{
    if (!SeekTimeEntry(sample))
        return 0;
    uint64_t delta = Mp4Be32(stts_ + 16 + 8 * time_.entry + 4);
    // A run of 10 samples of 1000 ticks and then one of 500 put sample 12 at 10000 + 2 * 500 =
    // 11000. A negative composition offset wraps in the unsigned sum and comes out right in the
    // signed result.
    int64_t ticks = int64_t(time_.ticksBefore + (sample - time_.samplesBefore) * delta + uint64_t(CompositionTicks(sample)));
    return editOffset + Microseconds(ticks);
}

uint64_t Mp4Track::SampleForTime(int64_t time)
{
    // SampleTime moves the same cursor, so it may already stand past `time`.
    if (time < editOffset + Microseconds(int64_t(time_.ticksBefore)))
        time_ = TimeCursor{};
    if (time < editOffset)
        return 0;
    while (time_.entry < sttsCount_) {
        const uint8_t* entry = stts_ + 16 + 8 * time_.entry;
        uint64_t count = Mp4Be32(entry);
        uint64_t delta = Mp4Be32(entry + 4);
        int64_t start = editOffset + Microseconds(int64_t(time_.ticksBefore));
        // The end includes the composition offset of the next run's first sample, while the start
        // of a run has none.
        int64_t end = editOffset +
                      Microseconds(int64_t(time_.ticksBefore + count * delta + uint64_t(CompositionTicks(time_.samplesBefore + count))));
        // A run of zero durations takes no time: step over it.
        if (delta != 0 && time < end) {
            // A negative composition offset can end the previous run before this one starts; a
            // time in that gap takes this run's first sample.
            if (time < start)
                return time_.samplesBefore;
            // A duration under one microsecond rounds to 0 and must not divide. With 3000 ticks at
            // 90000 the step is 33333, so 100000 microseconds into the run is its sample 3.
            int64_t step = Microseconds(int64_t(delta));
            return time_.samplesBefore + (step > 0 ? uint64_t(time - start) / uint64_t(step) : 0);
        }
        time_.samplesBefore += count;
        time_.ticksBefore += count * delta;
        ++time_.entry;
    }
    return 0;
}

uint64_t Mp4Track::SyncSampleAtOrBefore(uint64_t sample) const
{
    if (!stss_ || stssCount_ == 0)
        return sample;
    uint64_t best = 0;
    // Scans the whole table, so the entries need no order. Numbers start at 1: with entries 1, 31
    // and 61, sample 45 gives 30. Without an entry at or before the sample the result is 0.
    for (uint64_t i = 0; i < stssCount_; ++i) {
        uint64_t number = Mp4Be32(stss_ + 16 + 4 * i);
        if (number >= 1 && number - 1 <= sample && number - 1 > best)
            best = number - 1;
    }
    return best;
}

} // namespace orvanti::urlplayback

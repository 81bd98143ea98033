// The MP4 reader over the input as the whole file: open, read every sample
// into a buffer of the largest sample's size, seek to a time taken from the
// input, and read a few samples more.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "libs/airplay/urlplayback/mp4/Mp4Demuxer.h"

using namespace orvanti::urlplayback;

namespace {
struct Input {
    const uint8_t* data;
    size_t size;
};

// Hostile tables can list billions of samples at offset 0; a pass this long
// has read far more than any input holds.
constexpr int kMaxReads = 200000;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input{data, size};
    Mp4DemuxerCallbacks callbacks;
    callbacks.context = &input;
    callbacks.size = [](void* ctx) { return int64_t(static_cast<Input*>(ctx)->size); };
    callbacks.read = [](void* dst, size_t length, uint64_t offset, void* ctx) {
        auto* in = static_cast<Input*>(ctx);
        if (offset > in->size || length > in->size - offset)
            return -1;
        std::memcpy(dst, in->data + offset, length);
        return 0;
    };
    Mp4Metadata metadata;
    int rotation = 0;
    auto demuxer = Mp4Demuxer::Open(callbacks, &metadata, &rotation);
    if (!demuxer)
        return 0;
    for (uint32_t t = 0; t < demuxer->TrackCount(); ++t) {
        int kind = 0;
        uint32_t codecId = 0;
        (void)demuxer->GetTrackInfo(t, &kind, &codecId);
        const uint8_t* config = demuxer->GetCodecConfig(t);
        uint32_t configSize = demuxer->GetCodecConfigSize(t);
        volatile uint8_t sink = 0;
        for (uint32_t i = 0; config && i < configSize; ++i)
            sink = sink ^ config[i];
    }
    // No sample can be longer than the input; the player refuses such tables.
    size_t largest = demuxer->LargestSampleSize();
    std::vector<uint8_t> buffer(largest == 0 ? 1 : largest < size ? largest : size ? size : 1);
    uint32_t track = 0, length = 0;
    uint64_t sample = 0;
    // The end of data and a bad sample both answer -1; stop after a run of them.
    int misses = 0;
    for (int i = 0; i < kMaxReads && misses < 64; ++i) {
        if (demuxer->ReadSample(buffer.data(), buffer.size(), &track, &sample, &length) == 0)
            (void)demuxer->GetSampleTime(track, sample);
        else
            ++misses;
    }
    int64_t when = size >= 4 ? int64_t(data[size - 1]) * 100000 + data[size - 2] * 1000 : 0;
    demuxer->Seek(when);
    for (int i = 0; i < 64; ++i)
        if (demuxer->ReadSample(buffer.data(), buffer.size(), &track, &sample, &length) == 0)
            (void)demuxer->GetSampleTime(track, sample);
    return 0;
}

#include "libs/airplay/urlplayback/HlsFragmentParser.h"

#include <cstdio>
#include <memory>

#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"
#include "libs/airplay/urlplayback/box/Mp4BoxTree.h"
#include "libs/runtime/log.h"

namespace orvanti::pelorus::sdk {

using namespace orvanti::urlplayback;

namespace {

constexpr uint32_t kBaseDataOffsetPresent = 0x000001;
constexpr uint32_t kDefaultDurationPresent = 0x000008;
constexpr uint32_t kDefaultSizePresent = 0x000010;
constexpr uint32_t kDefaultFlagsPresent = 0x000020;
constexpr uint32_t kRunDataOffset = 0x000001;
constexpr uint32_t kRunFirstSampleFlags = 0x000004;
constexpr uint32_t kRunDuration = 0x000100;
constexpr uint32_t kRunSize = 0x000200;
constexpr uint32_t kRunFlags = 0x000400;
constexpr uint32_t kRunCompositionOffset = 0x000800;
constexpr uint32_t kNonSyncSample = 0x00010000;

struct TreeDeleter {
    void operator()(mp4_box* box) const { mp4_box_free(box); }
};
using Tree = std::unique_ptr<mp4_box, TreeDeleter>;

Tree ReadTree(const uint8_t* data, size_t size)
{
    mp4_stream stream;
    mp4_memory_stream memory;
    mp4_memory_stream_init(&stream, &memory, data, size);
    return Tree(mp4_box_get_root(&stream, size));
}

template <typename T>
const T* Record(const mp4_box* box)
{
    return box ? static_cast<const T*>(box->data) : nullptr;
}

// The first child of `box` of `code`: lookups stay inside the track.
mp4_box* Child(mp4_box* box, uint32_t code)
{
    for (mp4_box* c = box ? box->first_child : nullptr; c; c = c->next)
        if (c->type == code)
            return c;
    return nullptr;
}

void ReadVideoEntry(mp4_box* entry, size_t capacity, HlsMovieSetup* setup)
{
    for (mp4_box* c = entry->first_child; c; c = c->next) {
        const auto* avcc = c->type == mp4_code("avcC") ? Record<mp4_avcc_box>(c) : nullptr;
        if (!avcc || avcc->sps_count == 0 || avcc->pps_count == 0)
            continue;
        setup->nalLengthSize = avcc->length_size;
        const size_t total = 8u + avcc->sps_length[0] + avcc->pps_length[0];
        if (total > capacity) {
            MF_LOG() << "parameter sets of " << total << " bytes not taken";
            continue;
        }
        static const uint8_t kStart[4] = {0, 0, 0, 1};
        setup->parameterSets.assign(kStart, kStart + 4);
        setup->parameterSets.insert(setup->parameterSets.end(), avcc->sps[0], avcc->sps[0] + avcc->sps_length[0]);
        setup->parameterSets.insert(setup->parameterSets.end(), kStart, kStart + 4);
        setup->parameterSets.insert(setup->parameterSets.end(), avcc->pps[0], avcc->pps[0] + avcc->pps_length[0]);
    }
}

void ReadAudioEntry(mp4_box* entry, HlsMovieSetup* setup)
{
    for (mp4_box* c = entry->first_child; c; c = c->next) {
        const auto* esds = c->type == mp4_code("esds") ? Record<mp4_esds_box>(c) : nullptr;
        const mp4_decoder_config* config = esds ? esds->decoder_config : nullptr;
        if (!config || !config->decoder_specific_info)
            continue;
        const size_t n = config->decoder_specific_info_length < kHlsMaxAudioConfig
                             ? config->decoder_specific_info_length
                             : kHlsMaxAudioConfig;
        setup->audioConfig.assign(config->decoder_specific_info, config->decoder_specific_info + n);
    }
}

} // namespace

bool ReadHlsMovieBox(const uint8_t* data, size_t size, size_t parameterSetCapacity, HlsMovieSetup* setup)
{
    Tree root = ReadTree(data, size);
    mp4_box* moov = root ? mp4_box_find(root.get(), mp4_code("moov")) : nullptr;
    mp4_box* mvhd = moov ? mp4_box_find(moov, mp4_code("mvhd")) : nullptr;
    if (!mvhd)
        return false;
    mp4_box* mvex = Child(moov, mp4_code("mvex"));
    for (mp4_box* trak = mp4_box_find(mvhd, mp4_code("trak")); trak; trak = trak->next) {
        if (trak->type != mp4_code("trak") || trak->parent != moov)
            continue;
        const auto* tkhd = Record<mp4_tkhd_box>(Child(trak, mp4_code("tkhd")));
        mp4_box* mdia = Child(trak, mp4_code("mdia"));
        const auto* mdhd = Record<mp4_mdhd_box>(Child(mdia, mp4_code("mdhd")));
        if (!tkhd || !mdhd)
            continue;
        HlsFragmentTrack track;
        track.trackId = tkhd->track_id;
        track.timescale = mdhd->timescale;
        for (mp4_box* t = mvex ? mvex->first_child : nullptr; t; t = t->next) {
            const auto* trex = t->type == mp4_code("trex") ? Record<mp4_trex_box>(t) : nullptr;
            if (trex && trex->track_id == track.trackId) {
                track.defaultDuration = trex->default_sample_duration;
                track.defaultSize = trex->default_sample_size;
                track.defaultFlags = trex->default_sample_flags;
            }
        }
        mp4_box* stsd = mp4_box_get(mdia, "minf/stbl/stsd");
        for (mp4_box* entry = stsd ? stsd->first_child : nullptr; entry; entry = entry->next) {
            if (entry->type == mp4_code("avc1") && !setup->hasVideo) {
                setup->hasVideo = true;
                setup->video = track;
                ReadVideoEntry(entry, parameterSetCapacity, setup);
            } else if (entry->type == mp4_code("mp4a") && !setup->hasAudio) {
                setup->hasAudio = true;
                setup->audio = track;
                ReadAudioEntry(entry, setup);
            }
        }
    }
    return true;
}

namespace {

struct RunState {
    uint64_t decodeTime = 0;
    bool haveFirst = false;
    double firstTime = 0.0;
};

void ReadTrackFragment(mp4_box* moof, mp4_box* traf, const HlsFragmentTrack& track, size_t size,
                       std::vector<HlsFragmentSample>* samples, double segmentStart, RunState* state)
{
    const auto* tfhd = Record<mp4_tfhd_box>(Child(traf, mp4_code("tfhd")));
    const auto* tfdt = Record<mp4_tfdt_box>(Child(traf, mp4_code("tfdt")));
    if (!tfhd)
        return;
    const uint64_t base = (tfhd->flags & kBaseDataOffsetPresent) ? tfhd->base_data_offset : moof->position;
    const uint32_t defaultDuration =
        (tfhd->flags & kDefaultDurationPresent) ? tfhd->default_sample_duration : track.defaultDuration;
    const uint32_t defaultSize = (tfhd->flags & kDefaultSizePresent) ? tfhd->default_sample_size : track.defaultSize;
    const uint32_t defaultFlags =
        (tfhd->flags & kDefaultFlagsPresent) ? tfhd->default_sample_flags : track.defaultFlags;
    uint64_t decodeTime = tfdt ? tfdt->base_media_decode_time : state->decodeTime;
    uint64_t position = base;
    for (mp4_box* box = traf->first_child; box; box = box->next) {
        const auto* run = box->type == mp4_code("trun") ? Record<mp4_trun_box>(box) : nullptr;
        if (!run)
            continue;
        if (run->flags & kRunDataOffset)
            position = base + static_cast<uint64_t>(static_cast<int64_t>(run->data_offset));
        for (uint32_t i = 0; i < run->sample_count; ++i) {
            if (samples->size() >= kHlsMaxSegmentSamples) {
                MF_LOG() << "more than " << kHlsMaxSegmentSamples << " samples in a segment; the rest dropped";
                return;
            }
            const mp4_trun_sample entry = run->samples ? run->samples[i] : mp4_trun_sample{};
            const uint32_t duration = (run->flags & kRunDuration) ? entry.duration : defaultDuration;
            const uint32_t sampleSize = (run->flags & kRunSize) ? entry.size : defaultSize;
            uint32_t flags = defaultFlags;
            if (run->flags & kRunFlags)
                flags = entry.flags;
            else if (i == 0 && (run->flags & kRunFirstSampleFlags))
                flags = run->first_sample_flags;
            int64_t offset = 0;
            if (run->flags & kRunCompositionOffset)
                offset = run->version == 0 ? static_cast<int64_t>(entry.composition_time_offset)
                                           : static_cast<int64_t>(static_cast<int32_t>(entry.composition_time_offset));
            const uint64_t at = position;
            position += sampleSize;
            const uint64_t presentation = decodeTime + offset;
            decodeTime += duration;
            if (at > size || sampleSize > size - at || position < at) {
                std::fputs("fatal problem: verify\n", stdout);
                return;
            }
            HlsFragmentSample s;
            s.key = !(flags & kNonSyncSample);
            s.offset = at;
            s.size = sampleSize;
            const double seconds = static_cast<double>(static_cast<int64_t>(presentation)) / track.timescale;
            if (!state->haveFirst) {
                state->haveFirst = true;
                state->firstTime = seconds;
            }
            s.time = seconds - (state->firstTime - segmentStart);
            samples->push_back(s);
        }
    }
    state->decodeTime = decodeTime;
}

} // namespace

int ParseHlsFragments(const uint8_t* data, size_t size, const HlsFragmentTrack& track,
                      std::vector<HlsFragmentSample>* samples, double segmentStart)
{
    if (track.timescale == 0) {
        MF_LOG() << "track without a time scale; its fragments are not read";
        return 0;
    }
    Tree root = ReadTree(data, size);
    RunState state;
    for (mp4_box* moof = root ? mp4_box_find(root.get(), mp4_code("moof")) : nullptr; moof; moof = moof->next) {
        if (moof->type != mp4_code("moof"))
            continue;
        // The track's own "traf"; without a known track ID, the first.
        for (mp4_box* traf = moof->first_child; traf; traf = traf->next) {
            if (traf->type != mp4_code("traf"))
                continue;
            const auto* tfhd = Record<mp4_tfhd_box>(Child(traf, mp4_code("tfhd")));
            if (track.trackId != 0 && (!tfhd || tfhd->track_id != track.trackId))
                continue;
            ReadTrackFragment(moof, traf, track, size, samples, segmentStart, &state);
            break;
        }
    }
    return 0;
}

} // namespace orvanti::pelorus::sdk

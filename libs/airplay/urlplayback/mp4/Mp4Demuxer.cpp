/*
 * Turns an MP4 file, reached through read callbacks, into a sequence of audio and video samples.
 * Open walks the moov box once and builds timing, sample tables and a codec record for each usable
 * track. From then on the state is a set of cursors plus the file position of the last read:
 * ReadSample delivers the pending sample that lies earliest in the file, and Seek moves the
 * cursors. Calls on an opened demuxer take one recursive mutex, and what they hand out points into
 * the arena, which lasts until the destructor.
 */
#include "libs/airplay/urlplayback/mp4/Mp4Demuxer.h"

#include "libs/airplay/urlplayback/mp4/Mp4Bytes.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace orvanti::urlplayback {

namespace {

// The product is formed in 128 bits so that it cannot overflow: 3003 ticks at 30000 per second
// give 100100. The cap keeps the result positive when a caller casts it to int64_t, and a zero
// timescale gives 0 instead of a division by zero.
uint64_t ToMicroseconds(uint64_t value, uint32_t timescale)
{
    if (timescale == 0)
        return 0;
    unsigned __int128 micros = static_cast<unsigned __int128>(value) * 1000000u / timescale;
    return micros > (UINT64_MAX >> 2) ? (UINT64_MAX >> 2) : static_cast<uint64_t>(micros);
}

// Gap bytes between two samples go through this much scratch at a time.
constexpr size_t kScratchBytes = 64 * 1024;

// Pairs a box type with the metadata string it fills, through a member pointer, so that ReadAssets
// can treat all the text boxes in one loop.
struct AssetField {
    uint32_t type;
    std::string Mp4Metadata::*field;
};
const AssetField kAssetFields[] = {
    {Mp4Type("titl"), &Mp4Metadata::title},     {Mp4Type("auth"), &Mp4Metadata::author},
    {Mp4Type("cprt"), &Mp4Metadata::copyright}, {Mp4Type("dscp"), &Mp4Metadata::description},
    {Mp4Type("perf"), &Mp4Metadata::performer}, {Mp4Type("gnre"), &Mp4Metadata::genre},
    {Mp4Type("rtng"), &Mp4Metadata::rating},    {Mp4Type("albm"), &Mp4Metadata::album},
};

// Tag and length of an MPEG-4 descriptor at `*at`; false when it does not
// fit in the bytes left. Moves `*at` to the descriptor's contents.
bool DescriptorHeader(const uint8_t* data, size_t size, size_t* at, uint8_t* tag, size_t* length)
{
    if (*at >= size)
        return false;
    *tag = data[(*at)++];
    // The length comes in groups of seven bits, high group first, and a set top bit announces
    // another byte, up to four. The bytes 0x81 0x00 give 1 * 128 + 0 = 128.
    size_t value = 0;
    for (int i = 0; i < 4; ++i) {
        if (*at >= size)
            return false;
        uint8_t b = data[(*at)++];
        value = (value << 7) | (b & 0x7f);
        if (!(b & 0x80))
            break;
    }
    // Checked here so that callers can add the length to the position without leaving the buffer.
    if (value > size - *at)
        return false;
    *length = value;
    return true;
}

// The decoder-specific information of an esds box's contents (after version
// and flags): ES descriptor, decoder configuration, then tag 5.
bool EsdsConfig(const uint8_t* data, size_t size, const uint8_t** config, uint32_t* configLength)
{
    size_t at = 0;
    uint8_t tag = 0;
    size_t length = 0;
    if (!DescriptorHeader(data, size, &at, &tag, &length) || tag != 3)
        return false;
    // From here on the end of the ES descriptor is the limit, not the end of the box.
    size = at + length;
    if (size - at < 3)
        return false;
    // Two bytes of stream id come before the flags. Each flag then announces an optional field:
    // 0x80 a two-byte id, 0x40 a URL with a one-byte length, 0x20 another two-byte id.
    uint8_t flags = data[at + 2];
    at += 3;
    if (flags & 0x80)
        at += 2;
    if (flags & 0x40) {
        if (at >= size)
            return false;
        at += 1 + size_t(data[at]);
    }
    if (flags & 0x20)
        at += 2;
    // The optional fields may have moved the position past the end, so that is tested before
    // anything is read. Thirteen fixed bytes of the decoder configuration precede its nested
    // descriptors.
    if (at > size || !DescriptorHeader(data, size, &at, &tag, &length) || tag != 4 || length < 13)
        return false;
    size_t decoderEnd = at + length;
    at += 13;
    if (!DescriptorHeader(data, decoderEnd, &at, &tag, &length) || tag != 5)
        return false;
    *config = data + at;
    *configLength = static_cast<uint32_t>(length);
    return true;
}

// Maps a sample entry type to its track kind and codec id. A track whose entry type is not in the
// table is left out of the movie.
struct CodecEntry {
    uint32_t type;
    int kind;
    uint32_t codecId;
};
const CodecEntry kCodecs[] = {
    {Mp4Type("avc1"), kMp4KindVideo, 384}, {Mp4Type("mp4v"), kMp4KindVideo, 20},
    {Mp4Type("s263"), kMp4KindVideo, 320}, {Mp4Type("mp4a"), kMp4KindAudio, 2048},
    {Mp4Type("samr"), kMp4KindAudio, 1911}, {Mp4Type("alaw"), kMp4KindAudio, 1},
    {Mp4Type("ulaw"), kMp4KindAudio, 1},    {Mp4Type("lpcm"), kMp4KindAudio, 1},
};

// Returns the number of quarter turns, or -1 when the box is too short to hold the matrix. With b
// = 1 and c = -1 the point (1, 0) moves to (0, 1), which is code 1. A matrix that matches none of
// the four patterns, such as a scaled one, gives 0.
int RotationFromMatrix(const uint8_t* tkhd, uint64_t size)
{
    if (size < 85)
        return -1;
    // Matrix entries a, b, c, d of the 16.16 transform, after the version's
    // creation, modification and duration fields.
    size_t base = tkhd[8] == 1 ? 8 + 52 : 8 + 40;
    if (base + 20 > size)
        return -1;
    auto a = int32_t(Mp4Be32(tkhd + base));
    auto b = int32_t(Mp4Be32(tkhd + base + 4));
    auto c = int32_t(Mp4Be32(tkhd + base + 12));
    auto d = int32_t(Mp4Be32(tkhd + base + 16));
    constexpr int32_t one = 0x10000;
    int code = 0;
    if (a == one && d == one)
        code = 0;
    if (b == one && c == -one)
        code = 1;
    if (a == -one && d == -one)
        code = 2;
    if (b == -one && c == one)
        code = 3;
    return code;
}
} // namespace

// Boxes, tracks, codec records and the scratch buffer all go at once, so pointers obtained from
// GetCodecConfig or GetCodecRecord end here too.
Mp4Demuxer::~Mp4Demuxer() { arena_.FreeAll(); }

std::unique_ptr<Mp4Demuxer> Mp4Demuxer::Open(const Mp4DemuxerCallbacks& callbacks, Mp4Metadata* metadata,
                                             int* rotation)
{
    std::unique_ptr<Mp4Demuxer> demuxer(new (std::nothrow) Mp4Demuxer);
    if (!demuxer || !callbacks.read || !callbacks.size)
        return nullptr;
    demuxer->callbacks_ = callbacks;
    demuxer->source_.read = callbacks.read;
    demuxer->source_.context = callbacks.context;
    demuxer->fileSize_ = callbacks.size(callbacks.context);
    // The file itself is the root box: position 0 and no header, so its children are the top-level
    // boxes. A reported size of zero or less makes a root without children.
    Mp4Box* root = Mp4Box::Create(&demuxer->arena_, nullptr, 0,
                                  demuxer->fileSize_ > 0 ? uint64_t(demuxer->fileSize_) : 0, 0, 0);
    void* list = demuxer->arena_.Alloc(sizeof(GrowArray<Mp4Track*>));
    if (!root || !list)
        return nullptr;
    // Must be set before the walk, because each box copies this pointer from its parent when it is
    // created.
    root->source = &demuxer->source_;
    demuxer->movie_.root = root;
    demuxer->movie_.tracks = new (list) GrowArray<Mp4Track*>(&demuxer->arena_);
    if (metadata)
        *metadata = Mp4Metadata{};
    if (!demuxer->WalkMovie(metadata))
        return nullptr;
    if (rotation)
        *rotation = demuxer->movie_.rotation;
    // Remembers the list positions that Seek works with. When several tracks share a kind, the
    // last one is kept.
    GrowArray<Mp4Track*>& tracks = *demuxer->movie_.tracks;
    for (size_t i = 0; i < tracks.Count(); ++i) {
        if (tracks[i]->kind == kMp4KindAudio)
            demuxer->audioTrack_ = int(i);
        else if (tracks[i]->kind == kMp4KindVideo)
            demuxer->videoTrack_ = int(i);
    }
    return demuxer;
}

bool Mp4Demuxer::WalkMovie(Mp4Metadata* metadata)
{
    // Without a moov the walk still succeeds, giving a demuxer that has no tracks and is at its
    // end from the start.
    Mp4Box* moov = movie_.root->Find(Mp4Type("moov"));
    if (!moov)
        return true;
    if (callbacks_.movieBoxFound)
        callbacks_.movieBoxFound(moov->position, moov->size, callbacks_.context);
    if (metadata) {
        if (Mp4Box* udta = moov->Find(Mp4Type("udta")))
            ReadAssets(udta, metadata);
    }
    // Comes before the tracks because EditOffset needs the movie timescale. Version 1 has 8-byte
    // times, which puts the timescale at 28 and the duration at 32 instead of 20 and 24.
    if (Mp4Box* mvhd = moov->Find(Mp4Type("mvhd")); mvhd && mvhd->size >= 28) {
        const uint8_t* bytes = mvhd->Bytes();
        if (!bytes)
            return false;
        if (bytes[8] == 1 && mvhd->size >= 40) {
            movie_.timescale = Mp4Be32(bytes + 28);
            movie_.duration = ToMicroseconds(Mp4Be64(bytes + 32), movie_.timescale);
        } else if (bytes[8] != 1) {
            movie_.timescale = Mp4Be32(bytes + 20);
            movie_.duration = ToMicroseconds(Mp4Be32(bytes + 24), movie_.timescale);
        }
    }
    GrowArray<Mp4Box*>* children = moov->Children();
    if (!children)
        return false;
    // Counts every trak, including those left out, so a track's index can differ from its place in
    // the list: if the first trak is disabled, the second has index 1 but is found at 0.
    uint32_t trakIndex = 0;
    for (size_t i = 0; i < children->Count(); ++i) {
        Mp4Box* trak = (*children)[i];
        if (trak->type != Mp4Type("trak"))
            continue;
        Mp4Track* track = nullptr;
        if (!ParseTrack(trak, trakIndex++, &track))
            return false;
        if (track && movie_.tracks->Append(track) != 0)
            return false;
        const uint32_t vmhdPath[] = {Mp4Type("mdia"), Mp4Type("minf"), Mp4Type("vmhd")};
        // The rotation comes from the first trak with a video media header and a readable matrix,
        // even if that trak was not kept as a track.
        if (!movie_.rotationSet && trak->FindPath(vmhdPath, 3)) {
            Mp4Box* tkhd = trak->Find(Mp4Type("tkhd"));
            const uint8_t* bytes = tkhd ? tkhd->Bytes() : nullptr;
            int code = bytes ? RotationFromMatrix(bytes, tkhd->size) : -1;
            if (code >= 0) {
                movie_.rotation = code;
                movie_.rotationSet = true;
            }
        }
    }
    // Only the first mdat is recorded; its size is passed along again when Seek reports a new
    // position.
    movie_.mediaData = movie_.root->Find(Mp4Type("mdat"));
    if (movie_.mediaData && callbacks_.mediaDataFound)
        callbacks_.mediaDataFound(movie_.mediaData->position, movie_.mediaData->size, callbacks_.context);
    return true;
}

void Mp4Demuxer::ReadAssets(Mp4Box* udta, Mp4Metadata* metadata)
{
    // Metadata is optional, so an unreadable list leaves the strings as they are and does not fail
    // the open.
    GrowArray<Mp4Box*>* children = udta->Children();
    if (!children)
        return;
    for (size_t i = 0; i < children->Count(); ++i) {
        Mp4Box* box = (*children)[i];
        for (const AssetField& asset : kAssetFields) {
            if (box->type != asset.type || box->size < 15)
                continue;
            const uint8_t* bytes = box->Bytes();
            if (!bytes)
                continue;
            // The text follows 8 header bytes, 4 of version and flags and 2 of language, and one
            // terminator byte is dropped. A 20-byte box holds 20 - 15 = 5 bytes of text.
            size_t start = 14;
            size_t length = size_t(box->size - 15);
            if (bytes[14] == 0xFE && box->size > 15 && bytes[15] == 0xFF) {
                // Text with its byte-order mark and a two-byte terminator.
                if (box->size < 17)
                    continue;
                start = 16;
                length = size_t(box->size - 17);
            }
            metadata->*asset.field = std::string(reinterpret_cast<const char*>(bytes + start), length);
            // Three letters are packed in five bits each, counted from 0x60: 0x15C7 splits into 5,
            // 14 and 7, which is "eng". The last text box read decides the language.
            uint16_t packed = Mp4Be16(bytes + 12);
            char language[3] = {char(((packed >> 10) & 0x1f) + 0x60), char(((packed >> 5) & 0x1f) + 0x60),
                                char((packed & 0x1f) + 0x60)};
            metadata->language.assign(language, 3);
        }
    }
}

// Returns the delay in microseconds caused by an empty edit at the start of the list, or 0 when
// there is none or the list can't be read. With an empty edit worth 500000 and a following media
// time worth 100000, the result is 400000.
int64_t Mp4Demuxer::EditOffset(Mp4Box* trak, const Mp4Track& track)
{
    const uint32_t path[] = {Mp4Type("edts"), Mp4Type("elst")};
    Mp4Box* elst = trak->FindPath(path, 2);
    if (!elst || elst->size < 16)
        return 0;
    const uint8_t* bytes = elst->Bytes();
    if (!bytes)
        return 0;
    bool wide = bytes[8] == 1;
    uint64_t entrySize = wide ? 20 : 12;
    uint64_t count = Mp4Be32(bytes + 12);
    // Dividing the space left avoids overflow and proves that every entry below the count lies
    // inside the box.
    if (count == 0 || count > (elst->size - 16) / entrySize)
        return 0;
    auto mediaTime = [&](uint64_t entry) {
        const uint8_t* e = bytes + 16 + entrySize * entry;
        // The narrow value passes through int32_t to keep its sign; otherwise 0xFFFFFFFF would
        // become 4294967295 and never match the -1 that marks an empty edit.
        return wide ? int64_t(Mp4Be64(e + 8)) : int64_t(int32_t(Mp4Be32(e + 4)));
    };
    if (mediaTime(0) != -1)
        return 0;
    uint64_t duration = wide ? Mp4Be64(bytes + 16) : Mp4Be32(bytes + 16);
    auto offset = int64_t(ToMicroseconds(duration, movie_.timescale));
    // The next entry's media time is in the media timescale; presentation
    // starts there once the empty edit is over.
    if (count >= 2 && mediaTime(1) > 0)
        offset -= track.Microseconds(mediaTime(1));
    return offset;
}

// False stops the whole open and is kept for a track header that can't be fetched or a track that
// can't be allocated. A trak that is merely unusable returns true with a null result, and the walk
// goes on.
bool Mp4Demuxer::ParseTrack(Mp4Box* trak, uint32_t index, Mp4Track** out)
{
    *out = nullptr;
    Mp4Box* tkhd = trak->Find(Mp4Type("tkhd"));
    if (!tkhd)
        return true;
    const uint8_t* header = tkhd->size >= 12 ? tkhd->Bytes() : nullptr;
    if (!header)
        return tkhd->size < 12;
    // The lowest flag bit marks the track as enabled; disabled tracks are skipped.
    if (!(header[11] & 0x01))
        return true;
    void* at = arena_.Alloc(sizeof(Mp4Track));
    if (!at)
        return false;
    auto* track = new (at) Mp4Track;
    track->index = index;
    track->movie = &movie_;

    Mp4Box* mdia = trak->Find(Mp4Type("mdia"));
    Mp4Box* mdhd = mdia ? mdia->Find(Mp4Type("mdhd")) : nullptr;
    // 32 bytes cover the timescale in either version, at 20 or at 28.
    const uint8_t* media = mdhd && mdhd->size >= 32 ? mdhd->Bytes() : nullptr;
    if (!media)
        return true;
    track->timescale = media[8] == 1 ? Mp4Be32(media + 28) : Mp4Be32(media + 20);
    if (track->timescale == 0)
        return true;

    // Has to follow the timescale, since the edit's media time is converted with it.
    track->editOffset = EditOffset(trak, *track);

    const uint32_t stblPath[] = {Mp4Type("minf"), Mp4Type("stbl")};
    Mp4Box* stbl = mdia->FindPath(stblPath, 2);
    if (!stbl || !track->BuildTables(stbl))
        return true;
    Mp4Box* stsd = stbl->Find(Mp4Type("stsd"));
    if (!stsd || !ParseSampleDescription(track, stsd))
        return true;
    // Set last, so a track whose tables or codec failed never reaches the movie's list.
    track->valid = true;
    *out = track;
    return true;
}

bool Mp4Demuxer::ParseSampleDescription(Mp4Track* track, Mp4Box* stsd)
{
    if (stsd->size < 16)
        return false;
    // Accepts only version 0 without flags and with exactly one entry, so every sample of a track
    // shares one codec record.
    const uint8_t* bytes = stsd->Bytes();
    if (!bytes || Mp4Be32(bytes + 8) != 0 || Mp4Be32(bytes + 12) != 1)
        return false;
    // Skips the version and flags and the entry count, four bytes each.
    GrowArray<Mp4Box*>* entries = stsd->Children(8);
    if (!entries || entries->Count() < 1)
        return false;
    Mp4Box* entry = (*entries)[0];
    const CodecEntry* known = nullptr;
    for (const CodecEntry& codec : kCodecs)
        if (codec.type == entry->type)
            known = &codec;
    if (!known)
        return false;
    // The copy must be in place before any sub-box is listed: children derive their memory pointer
    // from it, and the esds and avcC code below reads through that pointer directly.
    const uint8_t* data = entry->Bytes();
    if (!data)
        return false;
    // The entry's sub-boxes are read from this copy.
    entry->memory = data;
    auto* codec = static_cast<Mp4CodecRecord*>(arena_.Alloc(sizeof(Mp4CodecRecord)));
    if (!codec)
        return false;
    new (codec) Mp4CodecRecord;
    codec->codecId = known->codecId;
    track->kind = known->kind;
    track->codec = codec;
    size_t size = size_t(entry->size);

    if (known->kind == kMp4KindAudio) {
        if (size < 36)
            return false;
        // The rate is a 16.16 number and only its whole part is read: 44100 is stored as
        // 0xAC440000, and the upper half 0xAC44 is 44100.
        codec->channelCount = Mp4Be16(data + 24);
        codec->sampleSize = Mp4Be16(data + 26);
        codec->sampleRate = Mp4Be16(data + 32);
        if (entry->type == Mp4Type("mp4a")) {
            // Searches for the type byte by byte instead of walking boxes, so the esds is found
            // even when extra fields or an enclosing box come before it.
            for (size_t at = 36; at + 4 + 4 <= size; ++at) {
                if (std::memcmp(data + at, "esds", 4) == 0) {
                    // The box's own length bounds the descriptors.
                    uint64_t boxSize = Mp4Be32(data + at - 4);
                    // The length field sits four bytes before the type. With the type at 40 and a
                    // length of 39 the box ends at 36 + 39 = 75; an implausible length falls back
                    // to the end of the entry.
                    size_t end = boxSize >= 12 && boxSize <= size - (at - 4) ? at - 4 + size_t(boxSize) : size;
                    // Eight bytes skip the type, version and flags. The result is not checked, so
                    // a track with an unreadable descriptor is still kept.
                    if (at + 8 <= end)
                        EsdsConfig(data + at + 8, end - at - 8, &codec->config, &codec->configLength);
                    break;
                }
            }
        }
        return true;
    }

    // A video entry has 8 header bytes and 78 fixed bytes before its sub-boxes, hence the content
    // offset of 78 below.
    if (size < 86)
        return false;
    codec->width = Mp4Be16(data + 32);
    codec->height = Mp4Be16(data + 34);
    codec->frameCount = Mp4Be16(data + 48);
    if (entry->type == Mp4Type("mp4v")) {
        GrowArray<Mp4Box*>* children = entry->Children(78);
        if (children && children->Count() > 0) {
            Mp4Box* esds = (*children)[0];
            if (esds->type == Mp4Type("esds") && esds->size >= 12 && esds->memory[8] == 0)
                EsdsConfig(esds->memory + 12, size_t(esds->size - 12), &codec->config, &codec->configLength);
        }
    } else if (entry->type == Mp4Type("avc1")) {
        // A missing or short avcC is not an error; the track stays usable without parameter sets.
        Mp4Box* avcC = entry->Find(Mp4Type("avcC"), 78);
        if (!avcC || avcC->size < 15)
            return true;
        const uint8_t* c = avcC->memory;
        size_t end = size_t(avcC->size);
        // The low two bits hold the length size minus one, so 0xFF means four-byte NAL lengths.
        codec->nalLengthSize = (c[12] & 0x03) + 1u;
        // Parameter sets with their two-byte lengths, sequence sets first.
        auto* out = static_cast<uint8_t*>(arena_.Alloc(end));
        if (!out)
            return false;
        // The buffer is as large as the whole avcC, and each byte is copied at most once, so the
        // output cannot overrun it.
        size_t written = 0;
        size_t at = 13;
        for (int pass = 0; pass < 2; ++pass) {
            if (at >= end)
                break;
            // The sequence set count has only five bits, so 0xE1 means one set; the picture set
            // count uses the full byte.
            unsigned count = pass == 0 ? (c[at] & 0x1f) : c[at];
            ++at;
            for (unsigned i = 0; i < count; ++i) {
                // The first test keeps the subtraction in the second from wrapping. A set that
                // doesn't fit ends its pass, and those already copied are kept.
                if (end - at < 2 || end - at - 2 < Mp4Be16(c + at))
                    break;
                // The length prefix is copied along, so a 25-byte set takes 27 bytes in the
                // config.
                size_t unit = 2 + size_t(Mp4Be16(c + at));
                std::memcpy(out + written, c + at, unit);
                written += unit;
                at += unit;
            }
        }
        codec->config = written ? out : nullptr;
        codec->configLength = static_cast<uint32_t>(written);
    }
    return true;
}

// Takes a position in the list of kept tracks and gives null when it is out of range. Callers hold
// the mutex.
Mp4Track* Mp4Demuxer::TrackAt(uint32_t track)
{
    return track < movie_.tracks->Count() ? (*movie_.tracks)[track] : nullptr;
}

size_t Mp4Demuxer::TrackCount()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return movie_.tracks->Count();
}

// On -1 the outputs are left untouched.
int Mp4Demuxer::GetTrackInfo(uint32_t track, int* kind, uint32_t* codecId)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Mp4Track* t = TrackAt(track);
    if (!t || (t->kind != kMp4KindAudio && t->kind != kMp4KindVideo))
        return -1;
    *kind = t->kind;
    *codecId = t->codec->codecId;
    return 0;
}

// The bytes belong to the demuxer and must not be freed by the caller.
const uint8_t* Mp4Demuxer::GetCodecConfig(uint32_t track)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Mp4Track* t = TrackAt(track);
    return t ? t->codec->config : nullptr;
}

uint32_t Mp4Demuxer::GetCodecConfigSize(uint32_t track)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Mp4Track* t = TrackAt(track);
    return t ? t->codec->configLength : 0;
}

const Mp4CodecRecord* Mp4Demuxer::GetCodecRecord(uint32_t track)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Mp4Track* t = TrackAt(track);
    return t ? t->codec : nullptr;
}

// Gives 0 for an unknown track, an empty one and one with a single sample, so the value alone
// can't tell these apart.
uint64_t Mp4Demuxer::GetLastSampleIndex(uint32_t track)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Mp4Track* t = TrackAt(track);
    return t && t->SampleCount() ? t->SampleCount() - 1 : 0;
}

// ReadSample passes over a sample that exceeds the caller's buffer, which makes this a sensible
// capacity. It is 0 when there are no tracks.
uint32_t Mp4Demuxer::LargestSampleSize()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    uint32_t largest = 0;
    for (size_t i = 0; i < movie_.tracks->Count(); ++i)
        largest = std::max(largest, (*movie_.tracks)[i]->LargestSampleSize());
    return largest;
}

uint64_t Mp4Demuxer::Duration()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return movie_.duration;
}

int64_t Mp4Demuxer::GetSampleTime(uint32_t track, uint64_t sample)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Mp4Track* t = TrackAt(track);
    return t ? t->SampleTime(sample) : 0;
}

// Returns the audio sample chosen, or the video sample when there is no audio track. A time at or
// past the movie's duration returns 0 and moves nothing.
uint64_t Mp4Demuxer::Seek(int64_t time)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (time >= 0 && uint64_t(time) >= movie_.duration)
        return 0;
    uint64_t last = 0;
    int64_t videoTime = 0;
    for (size_t i = 0; i < movie_.tracks->Count(); ++i) {
        Mp4Track* track = (*movie_.tracks)[i];
        if (track->kind != kMp4KindVideo)
            continue;
        // Video goes first because decoding has to start at a sync sample, which may lie before
        // the requested time. For a target of 5000000 with the sync sample at 4000000, audio is
        // then placed at 4000000 as well.
        last = track->SyncSampleAtOrBefore(track->SampleForTime(time));
        videoCursor_ = last;
        videoTime = track->SampleTime(last);
    }
    if (Mp4Track* audio = audioTrack_ >= 0 ? TrackAt(uint32_t(audioTrack_)) : nullptr) {
        last = audio->SampleForTime(videoTime > 0 ? videoTime : time);
        audioCursor_ = last;
    }
    // Finds the first file byte needed next, with 0 standing for none: cursors at offsets 5000 and
    // 4200 report 4200.
    uint64_t lowest = 0;
    for (int which : {audioTrack_, videoTrack_}) {
        Mp4Track* track = which >= 0 ? TrackAt(uint32_t(which)) : nullptr;
        uint64_t offset = track ? track->SampleOffset(CursorOf(track)) : 0;
        if (offset != 0 && (lowest == 0 || offset < lowest))
            lowest = offset;
    }
    if (lowest != 0 && callbacks_.mediaDataFound)
        callbacks_.mediaDataFound(lowest, movie_.mediaData ? movie_.mediaData->size : 0, callbacks_.context);
    // Stops the next ReadSample from reading through the gap between the old position and the new
    // one.
    readPosition_ = -1;
    return last;
}

// True once each audio and video cursor has passed its last sample, and also when there are no
// tracks.
bool Mp4Demuxer::AtEnd()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (size_t i = 0; i < movie_.tracks->Count(); ++i) {
        Mp4Track* track = (*movie_.tracks)[i];
        if ((track->kind == kMp4KindAudio || track->kind == kMp4KindVideo) && CursorOf(track) < track->SampleCount())
            return false;
    }
    return true;
}

// Returns 0 with one sample, or -1 at the end, on a failed read, and for an empty or oversized
// sample; AtEnd tells the end from the rest.
int Mp4Demuxer::ReadSample(uint8_t* destination, size_t capacity, uint32_t* trackId, uint64_t* sampleIndex,
                           uint32_t* length)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Mp4Track* chosen = nullptr;
    uint32_t chosenId = 0;
    uint64_t chosenOffset = 0;
    for (size_t i = 0; i < movie_.tracks->Count(); ++i) {
        Mp4Track* track = (*movie_.tracks)[i];
        if (track->kind != kMp4KindAudio && track->kind != kMp4KindVideo)
            continue;
        uint64_t cursor = CursorOf(track);
        if (cursor >= track->SampleCount())
            continue;
        uint64_t offset = track->SampleOffset(cursor);
        // The lowest offset wins, so interleaved tracks are read forwards through the file. On
        // equal offsets the earlier track in the list is kept.
        if (!chosen || offset < chosenOffset) {
            chosen = track;
            chosenId = uint32_t(i);
            chosenOffset = offset;
        }
    }
    if (!chosen)
        return -1;
    // Bytes between samples are read and dropped, so the callback sees one continuous run. From
    // 1000 to 101000 the gap is read as 65536 and then 34464 bytes. A sample that lies behind the
    // position is read directly.
    if (readPosition_ > 0 && uint64_t(readPosition_) < chosenOffset) {
        if (!scratch_ && !(scratch_ = static_cast<uint8_t*>(arena_.Alloc(kScratchBytes))))
            return -1;
        uint64_t at = uint64_t(readPosition_);
        while (at < chosenOffset) {
            size_t part = size_t(std::min<uint64_t>(kScratchBytes, chosenOffset - at));
            if (callbacks_.read(scratch_, part, at, callbacks_.context) != 0) {
                // Keeps the progress made; the cursor has not moved, so the next call resumes the
                // gap from here.
                readPosition_ = int64_t(at);
                return -1;
            }
            at += part;
        }
        readPosition_ = int64_t(at);
    }
    // A reference, so the increments below move the stored cursor.
    uint64_t& cursor = CursorOf(chosen);
    uint32_t size = chosen->SampleSize(cursor);
    // Steps over the sample, as it would otherwise block each later call with the same buffer.
    if (size > capacity) {
        ++cursor;
        return -1;
    }
    // A failed read leaves the cursor alone, so the same sample is tried again next time.
    if (size != 0 && callbacks_.read(destination, size, chosenOffset, callbacks_.context) != 0)
        return -1;
    *trackId = chosenId;
    *sampleIndex = cursor;
    *length = size;
    // Comes after the index is stored, because the cursor is a reference and would otherwise
    // report the next sample.
    ++cursor;
    readPosition_ = int64_t(chosenOffset + size);
    // An empty sample is consumed and its outputs are filled in, but the caller still gets -1.
    return size == 0 ? -1 : 0;
}

} // namespace orvanti::urlplayback

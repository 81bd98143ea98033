// Readers of the movie fragment boxes and the two MMT boxes.
#include <cstdlib>
#include <initializer_list>

#include "libs/airplay/urlplayback/box/Mp4BoxPayload.h"
#include "libs/airplay/urlplayback/box/Mp4BoxReaders.h"
#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"

namespace orvanti::urlplayback {

namespace {

// Each bit says that a field is present. The first two fields occur once per run, the other four
// once per sample.
constexpr uint32_t kTrunDataOffset = 0x000001;
constexpr uint32_t kTrunFirstSampleFlags = 0x000004;
constexpr uint32_t kTrunDuration = 0x000100;
constexpr uint32_t kTrunSize = 0x000200;
constexpr uint32_t kTrunFlags = 0x000400;
constexpr uint32_t kTrunCompositionOffset = 0x000800;

} // namespace

int mp4_read_mehd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_mehd_box>(p, stream, box);
    if (!r)
        return 0;
    // Only the chosen read runs, so the cursor moves by 8 or 4 bytes to match the version.
    r->fragment_duration = r->version == 1 ? p.U64() : p.U32();
    return p.Close();
}

int mp4_read_trex(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_trex_box>(p, stream, box);
    if (!r)
        return 0;
    // The statements follow the byte order of the payload; swapping two would put each value in
    // the other's field.
    r->track_id = p.U32();
    r->default_sample_description_index = p.U32();
    r->default_sample_duration = p.U32();
    r->default_sample_size = p.U32();
    r->default_sample_flags = p.U32();
    return p.Close();
}

int mp4_read_mfhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_mfhd_box>(p, stream, box);
    if (!r)
        return 0;
    r->sequence_number = p.U32();
    return p.Close();
}

int mp4_read_tfhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_tfhd_box>(p, stream, box);
    if (!r)
        return 0;
    r->track_id = p.U32();
    // Beyond track_id, a field takes up bytes only if its flag is set, so the tests must stay in
    // ascending bit order. Flags 0x000009 mean an 8-byte base offset followed directly by a 4-byte
    // duration. For any other version only track_id is read.
    if (r->version == 0) {
        if (r->flags & 0x000001)
            r->base_data_offset = p.U64();
        if (r->flags & 0x000002)
            r->sample_description_index = p.U32();
        if (r->flags & 0x000008)
            r->default_sample_duration = p.U32();
        if (r->flags & 0x000010)
            r->default_sample_size = p.U32();
        if (r->flags & 0x000020)
            r->default_sample_flags = p.U32();
    }
    return p.Close();
}

int mp4_read_tfdt(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_tfdt_box>(p, stream, box);
    if (!r)
        return 0;
    // Any version other than 0 takes the 64-bit form, whereas mp4_read_mehd asks for exactly 1.
    r->base_media_decode_time = r->version != 0 ? p.U64() : p.U32();
    return p.Close();
}

int mp4_read_trun(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_trun_box>(p, stream, box);
    if (!r)
        return 0;
    // Held back in a local until the size of one sample is known, since the count cannot be
    // checked before that.
    const uint32_t declared = p.U32();
    // The cast keeps the bit pattern, so 0xFFFFFFF8 becomes -8.
    if (r->flags & kTrunDataOffset)
        r->data_offset = static_cast<int32_t>(p.U32());
    if (r->flags & kTrunFirstSampleFlags)
        r->first_sample_flags = p.U32();
    // Adds up 4 bytes for each per-sample field present. Flags 0x000300 give 8, so 80 remaining
    // bytes hold 10 samples.
    uint64_t perSample = 0;
    for (uint32_t bit : {kTrunDuration, kTrunSize, kTrunFlags, kTrunCompositionOffset})
        if (r->flags & bit)
            perSample += 4;
    // Samples without fields of their own take no bytes: the run keeps its
    // count and no array (every field is 0, the defaults apply).
    if (!perSample) {
        // The count is not capped, as it costs no memory here. Code that uses the record must test
        // samples for null and not rely on sample_count.
        r->sample_count = declared;
        return p.Close();
    }
    // Capping before the allocation ties the array's size to the bytes present, not to the
    // declared number.
    r->sample_count = p.Capped(declared, perSample);
    if (r->sample_count) {
        r->samples = mp4_new_array<mp4_trun_sample>(r->sample_count);
        // The record is already attached to the box, and mp4_read_children frees both after this
        // failure.
        if (!r->samples)
            return 0;
    }
    for (uint32_t i = 0; i < r->sample_count; ++i) {
        mp4_trun_sample& s = r->samples[i];
        // The fields of one sample are stored together in this order, and a field whose flag is
        // clear takes no bytes.
        if (r->flags & kTrunDuration)
            s.duration = p.U32();
        if (r->flags & kTrunSize)
            s.size = p.U32();
        if (r->flags & kTrunFlags)
            s.flags = p.U32();
        if (r->flags & kTrunCompositionOffset)
            s.composition_time_offset = p.U32();
    }
    return p.Close();
}
void mp4_release_trun(mp4_box* box)
{
    // samples is null for a run without per-sample fields, which free accepts.
    std::free(static_cast<mp4_trun_box*>(box->data)->samples);
}

int mp4_read_sdtp(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    if (!p.Open(stream, box))
        return 0;
    // Version and flags need 4 bytes; a shorter payload fails before a record is made.
    if (p.Available() < 4)
        return 0;
    auto* r = mp4_new_record<mp4_sdtp_box>(box);
    if (!r)
        return 0;
    r->version = p.U8();
    r->flags = p.U24();
    // The box has no count field: each byte after version and flags is one entry. A 112-byte box
    // with an 8-byte header gives 100.
    r->count = static_cast<uint32_t>(p.Available());
    if (r->count) {
        r->dependencies = mp4_new_array<uint8_t>(r->count);
        if (!r->dependencies)
            return 0;
        p.Bytes(r->dependencies, r->count);
    }
    return p.Close();
}
void mp4_release_sdtp(mp4_box* box)
{
    std::free(static_cast<mp4_sdtp_box*>(box->data)->dependencies);
}

int mp4_read_tfra(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_tfra_box>(p, stream, box);
    if (!r)
        return 0;
    r->track_id = p.U32();
    const uint32_t sizes = p.U32();
    // Each size is stored as the byte count minus one. 0x1B gives 1, 2 and 3, so the numbers take
    // 2, 3 and 4 bytes. The first mask is wider than its two bits, so a value above 3 shows that a
    // bit above them is set and the box is refused.
    r->traf_number_size = static_cast<uint8_t>((sizes >> 4) & 0xFF);
    r->trun_number_size = (sizes >> 2) & 3;
    r->sample_number_size = sizes & 3;
    if (r->traf_number_size > 3)
        return 0;
    // Two times or offsets of 8 or 4 bytes each, plus the three numbers. For sizes 1, 2 and 3 in
    // version 0 this is 8 + 2 + 3 + 4 = 17 bytes.
    const uint64_t entryBytes = (r->version == 1 ? 16 : 8) + r->traf_number_size + 1 + r->trun_number_size + 1
                                + r->sample_number_size + 1;
    r->number_of_entries = p.Capped(p.U32(), entryBytes);
    if (r->number_of_entries) {
        // Five parallel arrays share one index. All are assigned before the check, so after a
        // partial failure mp4_release_tfra can free each one, null or not.
        r->time = mp4_new_array<uint64_t>(r->number_of_entries);
        r->moof_offset = mp4_new_array<uint64_t>(r->number_of_entries);
        r->traf_number = mp4_new_array<uint32_t>(r->number_of_entries);
        r->trun_number = mp4_new_array<uint32_t>(r->number_of_entries);
        r->sample_number = mp4_new_array<uint32_t>(r->number_of_entries);
        if (!r->time || !r->moof_offset || !r->traf_number || !r->trun_number || !r->sample_number)
            return 0;
    }
    // Reads size + 1 bytes, highest first: a size of 2 with the bytes 01 02 03 gives 0x010203.
    // Sizes stop at 3, so the value fits 32 bits. Capturing p by reference moves the shared
    // cursor.
    auto number = [&p](uint8_t size) {
        uint32_t value = 0;
        for (int i = 0; i <= size; ++i)
            value = (value << 8) | p.U8();
        return value;
    };
    for (uint32_t i = 0; i < r->number_of_entries; ++i) {
        // The payload is interleaved by entry, so all five values of one entry must be read before
        // the next.
        r->time[i] = r->version == 1 ? p.U64() : p.U32();
        r->moof_offset[i] = r->version == 1 ? p.U64() : p.U32();
        r->traf_number[i] = number(r->traf_number_size);
        r->trun_number[i] = number(r->trun_number_size);
        r->sample_number[i] = number(r->sample_number_size);
    }
    return p.Close();
}
void mp4_release_tfra(mp4_box* box)
{
    auto* r = static_cast<mp4_tfra_box*>(box->data);
    std::free(r->time);
    std::free(r->moof_offset);
    std::free(r->traf_number);
    std::free(r->trun_number);
    std::free(r->sample_number);
}

// Serves boxes whose body after version and flags is a single 32-bit value.
int mp4_read_full_value(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_full_value_box>(p, stream, box);
    if (!r)
        return 0;
    r->value = p.U32();
    return p.Close();
}

int mp4_read_mmpu(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_mmpu_box>(p, stream, box);
    if (!r)
        return 0;
    const uint8_t b = p.U8();
    // The top bit is the flag and the other seven are kept as read: 0x81 gives 1 and 1.
    r->is_complete = b >> 7;
    r->reserved = b & 0x7F;
    r->mpu_sequence_number = p.U32();
    r->asset_id_scheme = p.Code();
    const uint32_t declared = p.U32();
    // Elements are single bytes, so the length is limited to what is left. The copy is raw and
    // gets no terminator, so asset_id_length must travel with it.
    r->asset_id_length = p.Capped(declared, 1);
    if (r->asset_id_length) {
        r->asset_id_value = mp4_new_array<uint8_t>(r->asset_id_length);
        if (!r->asset_id_value)
            return 0;
        p.Bytes(r->asset_id_value, r->asset_id_length);
    }
    return p.Close();
}
void mp4_release_mmpu(mp4_box* box)
{
    std::free(static_cast<mp4_mmpu_box*>(box->data)->asset_id_value);
}

int mp4_read_mmth(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    // Opened without version and flags, because the body begins with the reserved bytes of a
    // sample entry. mp4_read_default comes here for the "mmth" handler type.
    auto* r = mp4_open_record<mp4_mmth_box>(p, stream, box);
    if (!r)
        return 0;
    p.Bytes(r->reserved, sizeof r->reserved);
    r->data_reference_index = p.U16();
    r->hinttrack_version = p.U16();
    r->highest_compatible_version = p.U16();
    r->packet_id = p.U16();
    const uint8_t b = p.U8();
    // Bit 7 and bit 6 are flags, and the low six bits are kept as read: 0xC0 sets both flags and
    // leaves reserved2 at 0.
    r->has_mfus_flag = b >> 7;
    r->is_timed = (b >> 6) & 1;
    r->reserved2 = b & 0x3F;
    return p.Close();
}

} // namespace orvanti::urlplayback

// Readers of the movie, track and media header boxes.
#include <cstdlib>

#include "libs/airplay/urlplayback/box/Mp4BoxPayload.h"
#include "libs/airplay/urlplayback/box/Mp4BoxReaders.h"
#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"

namespace orvanti::urlplayback {

namespace {

// Unpacks three 5-bit letters, where 1 stands for a. 0x55C4 holds 21, 14 and 4, which gives "und".
// Bit 15 is ignored, and letters must have room for 4 chars.
void Letters(uint16_t code, char* letters)
{
    letters[0] = static_cast<char>(((code >> 10) & 0x1F) + 0x60);
    letters[1] = static_cast<char>(((code >> 5) & 0x1F) + 0x60);
    letters[2] = static_cast<char>((code & 0x1F) + 0x60);
    letters[3] = '\0';
}

// A NUL-ended string of at most remaining - 1 bytes; null when the payload
// is used up or starts with NUL.
char* CString(Mp4Payload& p)
{
    const uint64_t left = p.Available();
    if (left == 0 || p.at()[0] == 0)
        return nullptr;
    uint64_t length = 0;
    // Stopping one byte early keeps the Skip of length + 1 inside the payload even when no NUL is
    // found.
    while (length < left - 1 && p.at()[length] != 0)
        ++length;
    // The copy belongs to the record that receives it and is freed by that type's releaser.
    char* text = mp4_copy_string(p.at(), length);
    p.Skip(length + 1);
    return text;
}

} // namespace

// For records that own no further memory. A null releaser would not do, because mp4_box_free logs
// a message for it.
void mp4_release_nothing(mp4_box*) {}

int mp4_read_ftyp(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    if (!p.Open(stream, box))
        return 0;
    if (p.Available() <= 4)
        return 0;
    auto* r = mp4_new_record<mp4_ftyp_box>(box);
    if (!r)
        return 0;
    r->major_brand = p.Code();
    r->minor_version = p.U32();
    // There is no count field, so the brands fill the rest: a 32-byte box with an 8-byte header
    // has 24 - 8 = 16 bytes left, which makes 4. remaining() can be negative after a short
    // minor_version, hence the test.
    r->compatible_brand_count = p.remaining() > 0 ? static_cast<int32_t>(p.remaining() / 4) : 0;
    if (r->compatible_brand_count > 0) {
        r->compatible_brands = mp4_new_array<uint32_t>(r->compatible_brand_count);
        if (!r->compatible_brands)
            return 0;
        for (int32_t i = 0; i < r->compatible_brand_count; ++i)
            r->compatible_brands[i] = p.Code();
    }
    return p.Close();
}
void mp4_release_ftyp(mp4_box* box)
{
    std::free(static_cast<mp4_ftyp_box*>(box->data)->compatible_brands);
}

int mp4_read_mvhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_mvhd_box>(p, stream, box);
    if (!r)
        return 0;
    // The version sets the width of the times and the duration, while timescale stays at 32 bits.
    // This part takes 28 bytes in the wide form and 16 in the narrow one, and the later fields
    // rely on the cursor having moved by exactly that much.
    if (r->version != 0) {
        r->creation_time = p.U64();
        r->modification_time = p.U64();
        r->timescale = p.U32();
        r->duration = p.U64();
    } else {
        r->creation_time = p.U32();
        r->modification_time = p.U32();
        r->timescale = p.U32();
        r->duration = p.U32();
    }
    // Kept as raw fixed-point numbers: a rate of 0x00010000 means 1.0 and a volume of 0x0100 means
    // 1.0.
    r->rate = static_cast<int32_t>(p.U32());
    r->volume = static_cast<int16_t>(p.U16());
    r->reserved1 = p.U16();
    // The loops run over the record's array lengths, so changing one of those lengths shifts every
    // field read after it.
    for (uint32_t& v : r->reserved2)
        v = p.U32();
    for (int32_t& v : r->matrix)
        v = static_cast<int32_t>(p.U32());
    for (uint32_t& v : r->pre_defined)
        v = p.U32();
    r->next_track_id = p.U32();
    return p.Close();
}

int mp4_read_tkhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_tkhd_box>(p, stream, box);
    if (!r)
        return 0;
    // Here track_id and a reserved word sit between the times and the duration, unlike in mvhd.
    // The wide form takes 32 bytes, the narrow one 20.
    if (r->version != 0) {
        r->creation_time = p.U64();
        r->modification_time = p.U64();
        r->track_id = p.U32();
        r->reserved1 = p.U32();
        r->duration = p.U64();
    } else {
        r->creation_time = p.U32();
        r->modification_time = p.U32();
        r->track_id = p.U32();
        r->reserved1 = p.U32();
        r->duration = p.U32();
    }
    for (uint32_t& v : r->reserved2)
        v = p.U32();
    r->layer = static_cast<int16_t>(p.U16());
    r->alternate_group = static_cast<int16_t>(p.U16());
    r->volume = static_cast<int16_t>(p.U16());
    r->reserved3 = p.U16();
    for (int32_t& v : r->matrix)
        v = static_cast<int32_t>(p.U32());
    // Stored unshifted as 16.16 fixed point: a width of 1920 reads as 0x07800000.
    r->width = p.U32();
    r->height = p.U32();
    return p.Close();
}

int mp4_read_mdhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_mdhd_box>(p, stream, box);
    if (!r)
        return 0;
    if (r->version != 0) {
        r->creation_time = p.U64();
        r->modification_time = p.U64();
        r->timescale = p.U32();
        r->duration = p.U64();
    } else {
        r->creation_time = p.U32();
        r->modification_time = p.U32();
        r->timescale = p.U32();
        r->duration = p.U32();
    }
    r->language_code = p.U16();
    // The record keeps both the packed code and its letters.
    Letters(r->language_code, r->language);
    r->pre_defined = p.U16();
    return p.Close();
}

int mp4_read_hdlr(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_hdlr_box>(p, stream, box);
    if (!r)
        return 0;
    // Read as a code and not as a number because it is compared with "mhlr" below.
    r->pre_defined = p.Code();
    r->handler_type = p.Code();
    p.Skip(12);
    // The name is optional; without any bytes left it stays unset and the box still succeeds.
    if (p.remaining() >= 1) {
        uint64_t length = p.Available();
        const uint8_t* from = p.at();
        // With "mhlr" the name is a counted string, its first byte giving the length: 05 followed
        // by "Video" copies five letters. Otherwise the rest of the payload is the name.
        if (r->pre_defined == mp4_code("mhlr")) {
            const uint8_t declared = p.U8();
            // Fetched again because reading the length byte moved the cursor.
            from = p.at();
            // A declared length beyond the payload is cut to what is left, so 200 with 12 bytes
            // remaining copies 12.
            length = declared < p.Available() ? declared : p.Available();
        }
        r->name = mp4_copy_string(from, length);
        if (!r->name)
            return 0;
        p.Skip(p.Available());
    }
    return p.Close();
}
void mp4_release_hdlr(mp4_box* box)
{
    std::free(static_cast<mp4_hdlr_box*>(box->data)->name);
}

int mp4_read_vmhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_vmhd_box>(p, stream, box);
    if (!r)
        return 0;
    r->graphics_mode = p.U16();
    for (uint16_t& v : r->opcolor)
        v = p.U16();
    return p.Close();
}

int mp4_read_smhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_smhd_box>(p, stream, box);
    if (!r)
        return 0;
    // The cast restores the sign, so 0xFF00 becomes -256.
    r->balance = static_cast<int16_t>(p.U16());
    r->reserved = p.U16();
    return p.Close();
}

int mp4_read_hmhd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_hmhd_box>(p, stream, box);
    if (!r)
        return 0;
    r->max_pdu_size = p.U16();
    r->avg_pdu_size = p.U16();
    r->max_bitrate = p.U32();
    r->avg_bitrate = p.U32();
    r->reserved = p.U32();
    return p.Close();
}

int mp4_read_dref(mp4_stream* stream, mp4_box* box)
{
    {
        // The inner scope ends the payload frame before the children are read, so it is not held
        // during the recursion.
        Mp4Payload p;
        auto* r = mp4_open_full_record<mp4_dref_box>(p, stream, box);
        if (!r)
            return 0;
        r->entry_count = p.U32();
        (void)p.Close();
    }
    // Steps over 4 bytes of version and flags and 4 of entry count. The children are found by
    // their own sizes, so their number in the tree can differ from entry_count.
    mp4_read_children_at(stream, box, 8);
    return 1;
}

int mp4_read_url(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_url_box>(p, stream, box);
    if (!r)
        return 0;
    // Null when nothing follows version and flags, so users of the record must expect a missing
    // location.
    r->location = CString(p);
    return p.Close();
}
void mp4_release_url(mp4_box* box)
{
    std::free(static_cast<mp4_url_box*>(box->data)->location);
}

int mp4_read_urn(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_urn_box>(p, stream, box);
    if (!r)
        return 0;
    r->name = CString(p);
    r->location = CString(p);
    return p.Close();
}
void mp4_release_urn(mp4_box* box)
{
    auto* r = static_cast<mp4_urn_box*>(box->data);
    std::free(r->name);
    std::free(r->location);
}

int mp4_read_elst(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_elst_box>(p, stream, box);
    if (!r)
        return 0;
    const uint32_t declared = p.U32();
    // One entry is 8 + 8 + 2 + 2 = 20 bytes in version 1 and 4 + 4 + 2 + 2 = 12 otherwise.
    r->entry_count = p.Capped(declared, r->version == 1 ? 20 : 12);
    if (r->entry_count) {
        r->segment_duration = mp4_new_array<uint64_t>(r->entry_count);
        r->media_time = mp4_new_array<int64_t>(r->entry_count);
        r->media_rate_integer = mp4_new_array<int16_t>(r->entry_count);
        r->media_rate_fraction = mp4_new_array<int16_t>(r->entry_count);
        if (!r->segment_duration || !r->media_time || !r->media_rate_integer || !r->media_rate_fraction)
            return 0;
    }
    for (uint32_t i = 0; i < r->entry_count; ++i) {
        if (r->version == 1) {
            r->segment_duration[i] = p.U64();
            r->media_time[i] = static_cast<int64_t>(p.U64());
        } else {
            r->segment_duration[i] = p.U32();
            // Going through int32_t extends the sign: 0xFFFFFFFF becomes -1, the mark of an empty
            // edit, where a direct widening would give 4294967295.
            r->media_time[i] = static_cast<int32_t>(p.U32());
        }
        r->media_rate_integer[i] = static_cast<int16_t>(p.U16());
        r->media_rate_fraction[i] = static_cast<int16_t>(p.U16());
    }
    return p.Close();
}
void mp4_release_elst(mp4_box* box)
{
    // The arrays are separate allocations, and each may be null when there were no entries.
    auto* r = static_cast<mp4_elst_box*>(box->data);
    std::free(r->segment_duration);
    std::free(r->media_time);
    std::free(r->media_rate_integer);
    std::free(r->media_rate_fraction);
}

int mp4_read_iods(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_iods_box>(p, stream, box);
    if (!r)
        return 0;
    // Two bytes are passed over unread, so object_descriptor_id starts at payload offset 6,
    // counting version and flags.
    p.Skip(2);
    r->object_descriptor_id = p.U16();
    r->od_profile_level = p.U8();
    r->scene_profile_level = p.U8();
    r->audio_profile_level = p.U8();
    r->visual_profile_level = p.U8();
    r->graphics_profile_level = p.U8();
    return p.Close();
}

int mp4_read_pasp(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    // This box has no version and flags, so the first payload byte already belongs to h_spacing.
    auto* r = mp4_open_record<mp4_pasp_box>(p, stream, box);
    if (!r)
        return 0;
    r->h_spacing = p.U32();
    r->v_spacing = p.U32();
    return p.Close();
}

int mp4_read_cprt(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_cprt_box>(p, stream, box);
    if (!r)
        return 0;
    // Only the decoded letters are kept, unlike in mdhd.
    Letters(p.U16(), r->language);
    r->notice = CString(p);
    return p.Close();
}
void mp4_release_cprt(mp4_box* box)
{
    std::free(static_cast<mp4_cprt_box*>(box->data)->notice);
}

int mp4_read_chap(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    if (!p.Open(stream, box))
        return 0;
    // Guarantees at least one id, so the array below is never empty and a null result can only
    // mean a failed allocation.
    if (p.Available() < 4)
        return 0;
    auto* r = mp4_new_record<mp4_chap_box>(box);
    if (!r)
        return 0;
    // The ids fill the payload without a count field. A payload of 10 bytes gives 2 ids, and the
    // last 2 bytes are left unread.
    r->track_id_count = static_cast<uint32_t>(p.Available() / 4);
    r->track_ids = mp4_new_array<uint32_t>(r->track_id_count);
    if (!r->track_ids)
        return 0;
    for (uint32_t i = 0; i < r->track_id_count; ++i)
        r->track_ids[i] = p.U32();
    return p.Close();
}
void mp4_release_chap(mp4_box* box)
{
    std::free(static_cast<mp4_chap_box*>(box->data)->track_ids);
}

// The counterpart of mp4_read_full_value for boxes without version and flags: the value is the
// first 4 payload bytes.
int mp4_read_value(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_value_box>(p, stream, box);
    if (!r)
        return 0;
    r->value = p.U32();
    return p.Close();
}

} // namespace orvanti::urlplayback

// Readers of the sample description, its audio, visual and text entries, and
// the codec configuration boxes inside them.
#include <cstdlib>
#include <cstring>

#include "libs/airplay/urlplayback/box/Mp4BoxPayload.h"
#include "libs/airplay/urlplayback/box/Mp4BoxReaders.h"
#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"

namespace orvanti::urlplayback {

namespace {

// The audio entry's children start after the fixed fields, whose extent depends on the version.
// Version 1 adds four 32-bit fields, 28 + 16 = 44, and version 2 adds 36 bytes, 28 + 36 = 64. A
// visual entry has one layout, with children at 78.
constexpr uint64_t kAudioFixedBytes = 28;
constexpr uint64_t kAudioChildrenV0 = 28;
constexpr uint64_t kAudioChildrenV1 = 44;
constexpr uint64_t kAudioChildrenV2 = 64;
constexpr uint64_t kVisualChildren = 78;

// Length bytes of a descriptor: 7 bits each while bit 7 is set.
uint32_t DescriptorLength(Mp4Payload& p)
{
    // Each byte shifts the earlier ones up by seven bits, so 0x81 0x00 gives 128 and 0x80 0x80
    // 0x80 0x05 gives 5. The four-byte limit keeps the result within 28 bits, so it can't
    // overflow, and a payload that ends early yields what was gathered so far.
    uint32_t length = 0;
    for (int i = 0; i < 4 && p.remaining() > 0; ++i) {
        const uint8_t b = p.U8();
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    return length;
}

// A copy of what the payload has left, counted in `length`.
uint8_t* Description(Mp4Payload& p, uint32_t* length)
{
    *length = 0;
    // Null with a zero length means either an empty payload or a failed allocation. A caller that
    // must tell them apart checks Available() first, as mp4_read_visual_entry does.
    if (p.Available() == 0)
        return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(p.Available())));
    if (copy) {
        // The bytes are taken at p.at() with no Skip, so the position stays put and the caller
        // parses the same bytes into fields afterwards.
        std::memcpy(copy, p.at(), static_cast<size_t>(p.Available()));
        *length = static_cast<uint32_t>(p.Available());
    }
    return copy;
}

// Parameter sets: the count and the buffers cut to what the payload holds.
bool ParameterSets(Mp4Payload& p, uint8_t count, uint16_t** lengths, uint8_t*** sets)
{
    // A count of zero is a success that leaves both arrays as they were. Otherwise the caller has
    // stored the count in its record before the call, because the release function walks the sets
    // by that count.
    if (count == 0)
        return true;
    *lengths = mp4_new_array<uint16_t>(count);
    *sets = mp4_new_array<uint8_t*>(count);
    if (!*lengths || !*sets)
        return false;
    for (uint8_t i = 0; i < count; ++i) {
        uint16_t length = p.U16();
        // A set that claims more than is left is cut to the rest and the payload is marked short.
        // With 10 bytes left, a declared length of 50 is stored as 10, so the stored length
        // matches the bytes copied.
        if (length > p.Available()) {
            p.MarkShort();
            length = static_cast<uint16_t>(p.Available());
        }
        (*lengths)[i] = length;
        (*sets)[i] = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        // One byte is requested for an empty set because malloc(0) may return null, which would
        // look like a failure. If the buffer can't be had, the entry stays null while its length
        // is kept, and the bytes are skipped so that the next set is read from the right place.
        // Users of the sets must check each pointer.
        p.Bytes((*sets)[i] ? (*sets)[i] : nullptr, (*sets)[i] ? length : 0);
        if (!(*sets)[i])
            p.Skip(length);
    }
    return true;
}

} // namespace

// Reads the eight fixed bytes into the record, then hands the rest of the box to the child reader.
// The inner block ends the payload before the children are read from the same stream.
int mp4_read_stsd(mp4_stream* stream, mp4_box* box)
{
    {
        Mp4Payload p;
        if (!p.Open(stream, box))
            return 0;
        auto* r = mp4_new_record<mp4_stsd_box>(box);
        if (!r)
            return 0;
        r->version = p.U8();
        r->flags = p.U24();
        r->entry_count = p.U32();
        (void)p.Close();
    }
    // Children begin after 1 version byte, 3 flag bytes and the 4-byte count. The declared
    // entry_count is only recorded; it doesn't limit how many children are read.
    mp4_read_children_at(stream, box, 8);
    return 1;
}

// Fills the record from the fixed fields and the version's extra ones, and along the way picks the
// offset at which the child boxes start. That offset lives outside the block because it is needed
// after the payload is closed.
int mp4_read_audio_entry(mp4_stream* stream, mp4_box* box)
{
    uint64_t children = kAudioChildrenV0;
    {
        Mp4Payload p;
        if (!p.Open(stream, box))
            return 0;
        auto* r = mp4_new_record<mp4_audio_entry_box>(box);
        if (!r)
            return 0;
        // A box too short for the fixed fields still succeeds: it keeps its new record, no field
        // is read and no children are looked for.
        if (p.Available() < kAudioFixedBytes) {
            mp4_log("Not enough data");
            return 1;
        }
        p.Bytes(r->reserved, sizeof r->reserved);
        r->data_reference_index = p.U16();
        // Copies everything after data_reference_index, child boxes included, and the fields below
        // are then parsed from those same bytes. A failed copy doesn't stop the reading here, so
        // description may be null in an entry that has data.
        r->description = Description(p, &r->description_length);
        r->qt_version = p.U16();
        r->revision_level = p.U16();
        r->vendor = p.Code();
        r->channel_count = p.U16();
        r->sample_size = p.U16();
        r->pre_defined = p.U16();
        r->reserved2 = p.U16();
        r->sample_rate_integer = p.U16();
        r->sample_rate_fraction = p.U16();
        // The extra fields count only if they are really there. A version 1 or 2 entry without
        // them is treated like version 0, with children at 28.
        if (r->qt_version == 1 && p.remaining() >= 16) {
            r->samples_per_packet = p.U32();
            r->bytes_per_packet = p.U32();
            r->bytes_per_frame = p.U32();
            r->bytes_per_sample = p.U32();
            children = kAudioChildrenV1;
        } else if (r->qt_version == 2 && p.remaining() >= 36) {
            r->samples_per_packet = p.U32();
            const uint64_t bits = p.U64();
            double rate;
            // The rate arrives as the bits of a 64-bit float. Copying them into a double avoids an
            // aliasing violation, and a NaN fails both comparisons below and becomes 0.
            std::memcpy(&rate, &bits, sizeof rate);
            // Out-of-range rates convert through a clamp, never undefined.
            const double clamped = rate > 0.0 && rate < 4294967296.0 ? rate : 0.0;
            // For version 2 the integer field takes the low 16 bits of the rate and the fraction
            // field the high 16, unlike the other versions. 48000 gives 48000 and 0; 96000 gives
            // 30464 and 1, since 1 * 65536 + 30464 = 96000.
            r->sample_rate_integer = static_cast<uint16_t>(static_cast<uint32_t>(clamped) & 0xFFFF);
            r->sample_rate_fraction = static_cast<uint16_t>(static_cast<uint32_t>(clamped / 65536.0) & 0xFFFF);
            r->channel_count = static_cast<uint16_t>(p.U32() & 0xFFFF);
            // Only 16 of the 36 extra bytes are read. Starting the children at 64 passes over the
            // other 20.
            children = kAudioChildrenV2;
        }
        // These two types are forced to one channel, whatever the fields above declared, so this
        // must come after the version branches.
        if (box->type == mp4_code("samr") || box->type == mp4_code("sawb"))
            r->channel_count = 1;
        (void)p.Close();
    }
    mp4_read_children_at(stream, box, children);
    return 1;
}
// Frees the buffer the record points to, not the record. box->data must be set; a null description
// is fine for free.
void mp4_release_audio_entry(mp4_box* box)
{
    std::free(static_cast<mp4_audio_entry_box*>(box->data)->description);
}

// Works like the audio reader but with no minimum size check and a single child offset, so a short
// entry still goes through all the field reads.
int mp4_read_visual_entry(mp4_stream* stream, mp4_box* box)
{
    {
        Mp4Payload p;
        if (!p.Open(stream, box))
            return 0;
        auto* r = mp4_new_record<mp4_visual_entry_box>(box);
        if (!r)
            return 0;
        p.Bytes(r->reserved, sizeof r->reserved);
        r->data_reference_index = p.U16();
        // An empty rest is allowed and leaves description null. Once there are bytes, a null can
        // only mean a failed allocation, and that fails the box.
        if (p.Available()) {
            r->description = Description(p, &r->description_length);
            if (!r->description)
                return 0;
        }
        r->qt_version = p.U16();
        r->revision_level = p.U16();
        r->vendor = p.Code();
        r->temporal_quality = p.U32();
        r->spatial_quality = p.U32();
        r->width = p.U16();
        r->height = p.U16();
        r->horizontal_resolution = p.U32();
        r->vertical_resolution = p.U32();
        r->data_size = p.U32();
        r->frame_count = p.U16();
        p.Bytes(r->compressor_name, sizeof r->compressor_name);
        r->depth = p.U16();
        // Read as signed, so 0xFFFF becomes -1.
        r->color_table_id = static_cast<int16_t>(p.U16());
        (void)p.Close();
    }
    mp4_read_children_at(stream, box, kVisualChildren);
    return 1;
}
void mp4_release_visual_entry(mp4_box* box)
{
    std::free(static_cast<mp4_visual_entry_box*>(box->data)->description);
}

// Turns one 32-bit justification into the horizontal and vertical pair that
// mp4_read_timed_text_entry reads directly, so both kinds of entry share one record type. The box_
// fields are not set here.
int mp4_read_text_entry(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_text_entry_box>(p, stream, box);
    if (!r)
        return 0;
    r->reserved1 = p.U32();
    r->reserved2 = p.U16();
    r->data_reference_index = p.U16();
    r->display_flags = p.U32();
    // Presence is tested before the read, because afterwards a missing value couldn't be told from
    // a stored one.
    const bool present = p.remaining() >= 4;
    const int32_t justification = static_cast<int32_t>(p.U32());
    if (present && justification == 1) {
        r->horizontal_justification = r->vertical_justification = 1;
    } else if (present && justification == -1) {
        r->horizontal_justification = r->vertical_justification = -1;
    } else if (present && justification == -2) {
        r->horizontal_justification = r->vertical_justification = 0;
    } else {
        // Zero, an unlisted value or a missing field gives the default pair of 1 and -1.
        r->horizontal_justification = 1;
        r->vertical_justification = -1;
    }
    for (int i = 0; i < 3; ++i)
        r->background_color[i] = p.U16();
    // This layout holds three 16-bit colour components; the fourth is set to zero because the
    // shared record has room for it.
    r->background_color[3] = 0;
    return p.Close();
}

int mp4_read_timed_text_entry(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_text_entry_box>(p, stream, box);
    if (!r)
        return 0;
    r->reserved1 = p.U32();
    r->reserved2 = p.U16();
    r->data_reference_index = p.U16();
    r->display_flags = p.U32();
    r->horizontal_justification = static_cast<int8_t>(p.U8());
    r->vertical_justification = static_cast<int8_t>(p.U8());
    // Colours here are single bytes widened without scaling, so they stay within 0 to 255, while
    // mp4_read_text_entry stores full 16-bit values in the same array.
    for (uint16_t& c : r->background_color)
        c = p.U8();
    r->box_top = p.U16();
    r->box_left = p.U16();
    r->box_bottom = p.U16();
    r->box_right = p.U16();
    return p.Close();
}

// Walks nested descriptors by tag: an optional 3, then 4, then 5. The lengths of the first two are
// read only to get past them. A missing 4 or 5 ends the reading early without an error of its own,
// so users must expect a null decoder_config or decoder_specific_info.
int mp4_read_esds(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_esds_box>(p, stream, box);
    if (!r)
        return 0;
    uint8_t tag = p.U8();
    if (tag == 3) {
        (void)DescriptorLength(p);
        r->es_id = p.U16();
        const uint8_t flags = p.U8();
        // The flags byte decides which optional fields follow, and they must be read in this
        // order. For example 0x9F sets stream_dependence, clears the other two flags and gives
        // priority 31.
        r->stream_dependence = (flags >> 7) & 1;
        r->url_flag = (flags >> 6) & 1;
        r->ocr_stream_flag = (flags >> 5) & 1;
        r->stream_priority = flags & 0x1F;
        if (r->stream_dependence)
            r->depends_on_es_id = p.U16();
        if (r->url_flag) {
            const uint8_t length = p.U8();
            // The copy is limited to what is left, while the skip uses the declared length.
            const uint64_t n = length < p.Available() ? length : p.Available();
            r->url = mp4_copy_string(p.at(), n);
            p.Skip(length);
        }
        if (r->ocr_stream_flag)
            r->ocr_es_id = p.U16();
        tag = p.U8();
    }
    // The tag is either the first byte, when no outer descriptor is present, or the one read after
    // its fields.
    if (tag != 4)
        return p.Close();
    (void)DescriptorLength(p);
    // calloc leaves decoder_specific_info null, and the record takes the pointer at once, so
    // mp4_release_esds can clean up after any of the early returns below.
    auto* config = static_cast<mp4_decoder_config*>(std::calloc(1, sizeof(mp4_decoder_config)));
    r->decoder_config = config;
    if (!config)
        return 0;
    config->object_type_indication = p.U8();
    const uint8_t streamType = p.U8();
    // The top six bits are the type and the next one the direction: 0x15 gives type 5 and upstream
    // 0.
    config->stream_type = streamType >> 2;
    config->upstream = (streamType >> 1) & 1;
    config->buffer_size_db = p.U24();
    config->max_bitrate = p.U32();
    config->avg_bitrate = p.U32();
    if (p.remaining() <= 0 || p.U8() != 5)
        return p.Close();
    const uint32_t length = DescriptorLength(p);
    // An overlong length fails the box instead of being cut as parameter sets are. The test also
    // bounds the allocation by the bytes really present.
    if (length > p.Available())
        return 0;
    if (length) {
        config->decoder_specific_info = static_cast<uint8_t*>(std::malloc(length));
        if (!config->decoder_specific_info)
            return 0;
        p.Bytes(config->decoder_specific_info, length);
    }
    config->decoder_specific_info_length = length;
    return p.Close();
}
void mp4_release_esds(mp4_box* box)
{
    auto* r = static_cast<mp4_esds_box*>(box->data);
    std::free(r->url);
    // The inner buffer must go before the config that points to it, and a record without a config
    // is normal.
    if (r->decoder_config)
        std::free(r->decoder_config->decoder_specific_info);
    std::free(r->decoder_config);
}

// Keeps the whole payload as a raw copy in configuration, then parses the same bytes into fields
// and parameter sets.
int mp4_read_avcc(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_avcc_box>(p, stream, box);
    if (!r)
        return 0;
    r->configuration = Description(p, &r->configuration_length);
    r->configuration_version = p.U8();
    r->profile = p.U8();
    r->profile_compatibility = p.U8();
    r->level = p.U8();
    const bool hasLength = p.remaining() >= 1;
    const uint8_t lengthByte = p.U8();
    r->reserved1 = lengthByte >> 2;
    // The two low bits hold the size minus one, so 0xFF gives 4. A missing byte gives 1.
    r->length_size = hasLength ? (lengthByte & 3) + 1 : 1;
    const uint8_t spsByte = p.U8();
    r->reserved2 = spsByte >> 5;
    // Each set needs at least its 2-byte length, so the count is capped by the bytes left divided
    // by two. 0xE1 gives reserved2 7 and one set. The second count below uses its whole byte.
    r->sps_count = static_cast<uint8_t>(p.Capped(spsByte & 0x1F, 2));
    if (!ParameterSets(p, r->sps_count, &r->sps_length, &r->sps))
        return 0;
    r->pps_count = static_cast<uint8_t>(p.Capped(p.U8(), 2));
    if (!ParameterSets(p, r->pps_count, &r->pps_length, &r->pps))
        return 0;
    return p.Close();
}
void mp4_release_avcc(mp4_box* box)
{
    auto* r = static_cast<mp4_avcc_box*>(box->data);
    // The counts are set before the arrays are allocated, so an array can be null while its count
    // is not; hence the pointer test in the loop condition.
    for (uint8_t i = 0; r->sps && i < r->sps_count; ++i)
        std::free(r->sps[i]);
    for (uint8_t i = 0; r->pps && i < r->pps_count; ++i)
        std::free(r->pps[i]);
    std::free(r->sps);
    std::free(r->pps);
    std::free(r->sps_length);
    std::free(r->pps_length);
    std::free(r->configuration);
}

int mp4_read_dac3(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_dac3_box>(p, stream, box);
    if (!r)
        return 0;
    // Six fields are packed from the top bit down and the low five bits are ignored. 0x103DC0
    // gives fscod 0, bsid 8, bsmod 0, acmod 7, lfeon 1 and bit_rate_code 14.
    const uint32_t bits = p.U24();
    r->fscod = (bits >> 22) & 0x3;
    r->bsid = (bits >> 17) & 0x1F;
    r->bsmod = (bits >> 14) & 0x7;
    r->acmod = (bits >> 11) & 0x7;
    r->lfeon = (bits >> 10) & 0x1;
    r->bit_rate_code = (bits >> 5) & 0x1F;
    return p.Close();
}

int mp4_read_enda(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_enda_box>(p, stream, box);
    if (!r)
        return 0;
    r->little_endian = p.U16();
    return p.Close();
}

// The record made here has the type to which mp4_read_cmov casts the data of its dcom child.
int mp4_read_code(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_code_box>(p, stream, box);
    if (!r)
        return 0;
    r->code = p.Code();
    return p.Close();
}

int mp4_read_skcr(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_skcr_box>(p, stream, box);
    if (!r)
        return 0;
    for (uint32_t& v : r->value)
        v = p.U32();
    return p.Close();
}

// Attaches a record without reading the stream; only a failed allocation makes it fail.
int mp4_read_empty(mp4_stream*, mp4_box* box)
{
    return mp4_new_record<mp4_empty_box>(box) ? 1 : 0;
}

} // namespace orvanti::urlplayback

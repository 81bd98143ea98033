// Readers of the sample table boxes. Each declared count is cut to the
// entries the payload holds before anything is allocated.
#include <cstdlib>

#include "libs/airplay/urlplayback/box/Mp4BoxPayload.h"
#include "libs/airplay/urlplayback/box/Mp4BoxReaders.h"
#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"

namespace orvanti::urlplayback {

// Splits a table of interleaved 32-bit pairs into two parallel arrays, so first[i] and second[i]
// belong together.
int mp4_read_pair_table(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_pair_table_box>(p, stream, box);
    if (!r)
        return 0;
    // An entry takes 8 bytes, so a declared count of 1000 with 80 bytes left becomes 10. The
    // stored count is the capped one and is the bound for both arrays.
    r->entry_count = p.Capped(p.U32(), 8);
    if (r->entry_count) {
        r->first = mp4_new_array<uint32_t>(r->entry_count);
        r->second = mp4_new_array<uint32_t>(r->entry_count);
        // If only one array was allocated, it stays in the record, where mp4_release_pair_table
        // frees it.
        if (!r->first || !r->second)
            return 0;
    }
    for (uint32_t i = 0; i < r->entry_count; ++i) {
        r->first[i] = p.U32();
        r->second[i] = p.U32();
    }
    return p.Close();
}
void mp4_release_pair_table(mp4_box* box)
{
    auto* r = static_cast<mp4_pair_table_box*>(box->data);
    std::free(r->first);
    std::free(r->second);
}

int mp4_read_stsz(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_stsz_box>(p, stream, box);
    if (!r)
        return 0;
    r->sample_size = p.U32();
    r->sample_count = p.U32();
    // A nonzero sample_size applies to all samples, and then no table is read. Only a zero size is
    // followed by one entry per sample.
    if (r->sample_size == 0) {
        // sample_count keeps the declared number even when the table is cut, so entry_size must be
        // indexed against entry_size_count.
        r->entry_size_count = p.Capped(r->sample_count, 4);
        if (r->entry_size_count) {
            r->entry_size = mp4_new_array<uint32_t>(r->entry_size_count);
            if (!r->entry_size)
                return 0;
        }
        for (uint32_t i = 0; i < r->entry_size_count; ++i)
            r->entry_size[i] = p.U32();
    }
    return p.Close();
}
void mp4_release_stsz(mp4_box* box)
{
    std::free(static_cast<mp4_stsz_box*>(box->data)->entry_size);
}

int mp4_read_stsc(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_stsc_box>(p, stream, box);
    if (!r)
        return 0;
    // Each entry is three 32-bit values, 12 bytes, spread over three parallel arrays of the same
    // length.
    r->entry_count = p.Capped(p.U32(), 12);
    if (r->entry_count) {
        r->first_chunk = mp4_new_array<uint32_t>(r->entry_count);
        r->samples_per_chunk = mp4_new_array<uint32_t>(r->entry_count);
        r->sample_description_index = mp4_new_array<uint32_t>(r->entry_count);
        if (!r->first_chunk || !r->samples_per_chunk || !r->sample_description_index)
            return 0;
    }
    for (uint32_t i = 0; i < r->entry_count; ++i) {
        r->first_chunk[i] = p.U32();
        r->samples_per_chunk[i] = p.U32();
        r->sample_description_index[i] = p.U32();
    }
    return p.Close();
}
void mp4_release_stsc(mp4_box* box)
{
    auto* r = static_cast<mp4_stsc_box*>(box->data);
    std::free(r->first_chunk);
    std::free(r->samples_per_chunk);
    std::free(r->sample_description_index);
}

// Serves both offset widths: a co64 box has 8-byte entries, other types 4-byte ones. Offsets are
// stored as 64 bits either way, so users needn't know which it was.
int mp4_read_stco(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_stco_box>(p, stream, box);
    if (!r)
        return 0;
    const bool wide = box->type == mp4_code("co64");
    r->entry_count = p.Capped(p.U32(), wide ? 8 : 4);
    if (r->entry_count) {
        r->chunk_offset = mp4_new_array<uint64_t>(r->entry_count);
        if (!r->chunk_offset)
            return 0;
    }
    for (uint32_t i = 0; i < r->entry_count; ++i)
        r->chunk_offset[i] = wide ? p.U64() : p.U32();
    return p.Close();
}
void mp4_release_stco(mp4_box* box)
{
    std::free(static_cast<mp4_stco_box*>(box->data)->chunk_offset);
}

int mp4_read_stss(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_stss_box>(p, stream, box);
    if (!r)
        return 0;
    r->entry_count = p.Capped(p.U32(), 4);
    if (r->entry_count) {
        r->sample_number = mp4_new_array<uint32_t>(r->entry_count);
        if (!r->sample_number)
            return 0;
    }
    // Sample numbers are stored counting from zero, so a file value of 1 becomes 0. A file value
    // of 0 wraps to 0xFFFFFFFF.
    for (uint32_t i = 0; i < r->entry_count; ++i)
        r->sample_number[i] = p.U32() - 1;
    return p.Close();
}
void mp4_release_stss(mp4_box* box)
{
    std::free(static_cast<mp4_stss_box*>(box->data)->sample_number);
}

int mp4_read_stdp(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    if (!p.Open(stream, box))
        return 0;
    // This test comes before the record is created, so a box this small fails with no record of
    // its own.
    if (p.Available() <= 2)
        return 0;
    auto* r = mp4_new_record<mp4_stdp_box>(box);
    if (!r)
        return 0;
    r->version = p.U8();
    r->flags = p.U24();
    // The box carries no count; it follows from the bytes left once version and flags have been
    // read. A 10-byte payload gives (10 - 4) / 2 = 3 priorities, and an odd last byte is ignored.
    r->priority_count = static_cast<uint32_t>(p.Available() / 2);
    if (r->priority_count) {
        r->priority = mp4_new_array<uint16_t>(r->priority_count);
        if (!r->priority)
            return 0;
    }
    for (uint32_t i = 0; i < r->priority_count; ++i)
        r->priority[i] = p.U16();
    return p.Close();
}
void mp4_release_stdp(mp4_box* box)
{
    std::free(static_cast<mp4_stdp_box*>(box->data)->priority);
}

int mp4_read_padb(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_padb_box>(p, stream, box);
    if (!r)
        return 0;
    r->sample_count = p.U32();
    // Two samples share a byte, rounded up: 5 samples need 3 bytes. Widening before the addition
    // keeps a count of 0xFFFFFFFF from wrapping to zero.
    const uint64_t pairs = (static_cast<uint64_t>(r->sample_count) + 1) / 2;
    r->pair_count = p.Capped(pairs, 1);
    if (r->pair_count) {
        r->reserved1 = mp4_new_array<uint16_t>(r->pair_count);
        r->pad1 = mp4_new_array<uint16_t>(r->pair_count);
        r->reserved2 = mp4_new_array<uint16_t>(r->pair_count);
        r->pad2 = mp4_new_array<uint16_t>(r->pair_count);
        if (!r->reserved1 || !r->pad1 || !r->reserved2 || !r->pad2)
            return 0;
    }
    for (uint32_t i = 0; i < r->pair_count; ++i) {
        // The high half of the byte is for the first sample of the pair and the low half for the
        // second: 0x25 gives pad1 2 and pad2 5. With an odd sample_count the last pad2 belongs to
        // no sample.
        const uint8_t b = p.U8();
        r->reserved1[i] = (b >> 7) & 1;
        r->pad1[i] = (b >> 4) & 7;
        r->reserved2[i] = (b >> 3) & 1;
        r->pad2[i] = b & 7;
    }
    return p.Close();
}
// Any of the four arrays may be null after a failed or empty read, which free accepts.
void mp4_release_padb(mp4_box* box)
{
    auto* r = static_cast<mp4_padb_box*>(box->data);
    std::free(r->reserved1);
    std::free(r->pad1);
    std::free(r->reserved2);
    std::free(r->pad2);
}

} // namespace orvanti::urlplayback

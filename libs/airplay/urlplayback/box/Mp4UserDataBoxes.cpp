// Readers of compressed and reference movie boxes and of user data. A
// compressed movie is never decompressed: its box fails inside a movie box.
#include <cstdlib>
#include <utility>

#include "libs/airplay/urlplayback/box/Mp4BoxPayload.h"
#include "libs/airplay/urlplayback/box/Mp4BoxReaders.h"
#include "libs/airplay/urlplayback/box/Mp4BoxRecords.h"

namespace orvanti::urlplayback {

namespace {

constexpr uint32_t kData = mp4_code("data");
constexpr uint32_t kNoReference = 0xFFFFFFFFu;

// Up to `length` bytes of what the payload has left, NUL-ended.
char* Text(Mp4Payload& p, uint64_t length)
{
    // The copy stops at the end of the payload, but the skip uses the full declared length.
    // Callers treat a null result as a failure of the box.
    const uint64_t n = length < p.Available() ? length : p.Available();
    char* text = mp4_copy_string(p.at(), n);
    p.Skip(length);
    return text;
}

} // namespace

// Inside a movie box the children are read only to log why the box can't be used, and the result
// is 0 in every case. Elsewhere the box is logged and accepted with its children unread.
int mp4_read_cmov(mp4_stream* stream, mp4_box* box)
{
    if (!mp4_new_record<mp4_cmov_box>(box))
        return 0;
    const uint32_t parent = box->parent ? box->parent->type : 0;
    if (parent != mp4_code("moov") && parent != mp4_code("foov")) {
        mp4_log("Read box: \"cmov\" box alone");
        return 1;
    }
    (void)mp4_read_container(stream, box);
    mp4_box* dcom = mp4_box_get(box, "dcom");
    mp4_box* cmvd = mp4_box_get(box, "cmvd");
    const auto* algorithm = dcom ? static_cast<const mp4_code_box*>(dcom->data) : nullptr;
    const auto* data = cmvd ? static_cast<const mp4_cmvd_box*>(cmvd->data) : nullptr;
    // Either child may be absent or have no record, and an empty cmvd has a record with null data.
    // All of these count as incomplete.
    if (!algorithm || !data || !data->data)
        mp4_log("read box: \"cmov\" incomplete");
    else if (algorithm->code == mp4_code("zlib"))
        mp4_log("read box: \"cmov\" zlib unsupported");
    else
        mp4_log("read box: \"cmov\" compression algorithm : %.4s not supported",
                reinterpret_cast<const char*>(&algorithm->code));
    return 0;
}

int mp4_read_cmvd(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_cmvd_box>(p, stream, box);
    if (!r)
        return 0;
    r->uncompressed_size = p.U32();
    // The compressed size is not stored in the box: it is whatever follows the 4-byte uncompressed
    // size. With nothing left, data stays null and the read still goes on to Close.
    r->compressed_size = static_cast<uint32_t>(p.Available());
    r->compressed = 1;
    if (r->compressed_size) {
        r->data = mp4_new_array<uint8_t>(r->compressed_size);
        if (!r->data)
            return 0;
        p.Bytes(r->data, r->compressed_size);
    }
    return p.Close();
}
void mp4_release_cmvd(mp4_box* box)
{
    std::free(static_cast<mp4_cmvd_box*>(box->data)->data);
}

int mp4_read_rdrf(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_rdrf_box>(p, stream, box);
    if (!r)
        return 0;
    r->reference_type = p.Code();
    // Tested before the read so that a missing length can be told from a stored one. There are
    // three outcomes: a length of kNoReference leaves reference unset, a missing length gives an
    // empty string, and any other length gives the text, cut to what is left.
    const bool present = p.remaining() >= 4;
    r->data_length = p.U32();
    if (present && r->data_length == kNoReference)
        return p.Close();
    if (!present) {
        r->reference = mp4_copy_string(nullptr, 0);
        return r->reference ? p.Close() : 0;
    }
    r->reference = Text(p, r->data_length);
    return r->reference ? p.Close() : 0;
}
void mp4_release_rdrf(mp4_box* box)
{
    std::free(static_cast<mp4_rdrf_box*>(box->data)->reference);
}

int mp4_read_rmvc(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_rmvc_box>(p, stream, box);
    if (!r)
        return 0;
    r->gestalt_type = p.Code();
    r->value1 = p.U32();
    r->value2 = p.U32();
    r->check_type = p.U16();
    return p.Close();
}

int mp4_read_meta(mp4_stream* stream, mp4_box* box)
{
    {
        Mp4Payload p;
        if (!p.Open(stream, box))
            return 0;
        auto* r = mp4_new_record<mp4_meta_box>(box);
        if (!r)
            return 0;
        r->version = p.U8();
        r->flags = p.U24();
        (void)p.Close();
    }
    // Children start after the version byte and the three flag bytes. The payload is closed by
    // then, since the children are read from the same stream.
    mp4_read_children_at(stream, box, 4);
    return 1;
}

// Accepts two layouts: a 16-bit length, two skipped bytes and the text, or a nested data box. The
// first 16 bits decide, because a nested box smaller than 65536 bytes has zeros there in its
// 32-bit length.
int mp4_read_text(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_text_box>(p, stream, box);
    if (!r)
        return 0;
    const uint16_t length = p.U16();
    if (length != 0) {
        p.Skip(2);
        r->text = Text(p, length);
        return r->text ? p.Close() : 0;
    }
    // Those two bytes were the top of a 32-bit length, so reading starts again from the beginning.
    p.Rewind(0);
    uint32_t dataLength = p.U32();
    // The length field itself has been consumed, so a data box that fills the payload is cut by 4.
    // With a 21-byte payload and a length of 21, 17 remain; taking off 12 for the code, the kind
    // and the skipped 4 bytes leaves 5 bytes of text.
    if (dataLength > p.Available())
        dataLength = static_cast<uint32_t>(p.Available());
    const uint32_t code = p.Code();
    if (dataLength != 0 && code == kData) {
        const uint32_t kind = p.U32();
        p.Skip(4);
        // Another kind, or a length under 12, isn't an error: text is left unset and the box can
        // still succeed.
        if (kind == 1 && dataLength >= 12) {
            r->text = Text(p, dataLength - 12);
            if (!r->text)
                return 0;
        }
    }
    return p.Close();
}
void mp4_release_text(mp4_box* box)
{
    std::free(static_cast<mp4_text_box*>(box->data)->text);
}

int mp4_read_name(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_text_box>(p, stream, box);
    if (!r)
        return 0;
    // The whole payload is the text, with no length in front.
    r->text = Text(p, p.Available());
    return r->text ? p.Close() : 0;
}

int mp4_read_chpl(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_full_record<mp4_chpl_box>(p, stream, box);
    if (!r)
        return 0;
    p.Skip(4);
    const uint8_t count = p.U8();
    for (uint32_t i = 0; i < count; ++i) {
        r->chapters[i].start_time = static_cast<int64_t>(p.U64());
        const uint8_t length = p.U8();
        r->chapters[i].name = Text(p, length);
        if (!r->chapters[i].name)
            return 0;
        // The count rises only once the name is stored, so after a failure mp4_release_chpl frees
        // just the names that exist.
        r->chapter_count = i + 1;
    }
    // Neighbours out of order swap until none are: equal times keep their order.
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Writing the bound as i + 1 keeps an empty list from underflowing.
        for (uint32_t i = 0; i + 1 < r->chapter_count; ++i) {
            if (r->chapters[i].start_time > r->chapters[i + 1].start_time) {
                // Whole entries swap, so each name stays with its time. The scan then restarts
                // from the front: 5, 3, 4 becomes 3, 5, 4 and then 3, 4, 5.
                std::swap(r->chapters[i], r->chapters[i + 1]);
                swapped = true;
                break;
            }
        }
    }
    return p.Close();
}
void mp4_release_chpl(mp4_box* box)
{
    auto* r = static_cast<mp4_chpl_box*>(box->data);
    for (uint32_t i = 0; i < r->chapter_count; ++i)
        std::free(r->chapters[i].name);
}

int mp4_read_gnre(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_gnre_box>(p, stream, box);
    if (!r)
        return 0;
    const uint32_t dataLength = p.U32();
    const uint32_t code = p.Code();
    p.Skip(8);
    r->genre = p.U16();
    // All fields are read before this test. A genre of zero fails the box just as a wrong code or
    // a short length does.
    if (dataLength < 10 || code != kData || r->genre == 0)
        return 0;
    return p.Close();
}

int mp4_read_trkn(mp4_stream* stream, mp4_box* box)
{
    Mp4Payload p;
    auto* r = mp4_open_record<mp4_trkn_box>(p, stream, box);
    if (!r)
        return 0;
    const uint32_t dataLength = p.U32();
    const uint32_t code = p.Code();
    // Checked before the numbers are read, so a box that isn't usable data fails with both of them
    // unread.
    if (dataLength < 12 || code != kData)
        return 0;
    p.Skip(8);
    r->track_number = p.U32();
    // The total is optional: a length of 12 to 15 covers the track number only, and from 16 on
    // both are read.
    if (dataLength > 15)
        r->track_total = p.U32();
    return p.Close();
}

} // namespace orvanti::urlplayback

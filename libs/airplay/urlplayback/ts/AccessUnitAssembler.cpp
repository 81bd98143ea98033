/*
 * Cuts an H.264 byte stream that arrives in arbitrary pieces into access units. Add appends a
 * piece to one fixed buffer, scans on from scan_ and passes the start codes it finds to
 * HandleStartCode, which closes the open unit at a boundary and opens the next. A unit is
 * therefore delivered only once the start of its successor has been seen. Compact and Empty make
 * room and must keep scan_, auStart_ and the recordings' offsets in step with the buffer. SPS and
 * PPS are copied aside, so they outlive the buffered bytes.
 */
#include "libs/airplay/urlplayback/ts/AccessUnitAssembler.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace orvanti::urlplayback {

namespace {

constexpr uint8_t kNalSliceNonIdr = 1;
constexpr uint8_t kNalSliceIdr = 5;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kNalDelimiter = 9;
// With 31 leading zeros the largest value is (2^31 - 1) + (2^31 - 1) = 2^32 - 2, which still fits
// uint32_t.
constexpr int kMaxExpGolombZeros = 31;

// Reads the first bits of a NAL unit's payload, dropping emulation-prevention
// bytes; reports when the bytes run out before a value is complete.
class SliceBits {
public:
    SliceBits(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Exhausted() const { return exhausted_; }
    bool Invalid() const { return invalid_; }

    // Decodes an unsigned Exp-Golomb value: count the zeros before the first 1, then read as many
    // bits again. For 00101 there are two zeros and the rest is 01, giving 3 + 1 = 4. Returns 0 on
    // failure, so callers must ask Exhausted and Invalid.
    uint32_t ReadUe()
    {
        int zeros = 0;
        while (!Failed() && ReadBit() == 0) {
            if (++zeros > kMaxExpGolombZeros)
                invalid_ = true;
        }
        uint32_t rest = 0;
        for (int i = 0; i < zeros && !Failed(); ++i)
            rest = (rest << 1) | ReadBit();
        return Failed() ? 0 : static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
    }

private:
    bool Failed() const { return exhausted_ || invalid_; }

    uint32_t ReadBit()
    {
        if (bit_ == 0 && !NextByte())
            return 0;
        --bit_;
        return (current_ >> bit_) & 1u;
    }

    bool NextByte()
    {
        // A 03 after two zero bytes is not payload: 00 00 03 01 reads as 00 00 01. The end is
        // tested afterwards, since the skipped byte may be the last.
        if (pos_ < size_ && data_[pos_] == 0x03 && zeros_ >= 2) {
            ++pos_;
            zeros_ = 0;
        }
        if (pos_ >= size_) {
            exhausted_ = true;
            return false;
        }
        current_ = data_[pos_++];
        zeros_ = current_ == 0 ? zeros_ + 1 : 0;
        bit_ = 8;
        return true;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    int zeros_ = 0;
    uint8_t current_ = 0;
    int bit_ = 0;
    bool exhausted_ = false;
    bool invalid_ = false;
};

} // namespace

AccessUnitAssembler::AccessUnitAssembler() : buffer_(new uint8_t[kAccessUnitBufferCapacity]) {}

// Returns 1 when `out` received a unit, else 0. It stops at the first completed unit and leaves
// the remaining bytes buffered; a call with length 0 resumes the scan without adding any.
int AccessUnitAssembler::Add(const uint8_t* payload, size_t length, double time, AccessUnit* out)
{
    if (!out || (!payload && length != 0))
        return 0;
    if (auTime_ < 0.0 && time >= 0.0)
        auTime_ = time;
    Append(payload, length, time);

    uint8_t* const buf = buffer_.get();
    while (scan_ + 3 < fill_) {
        // Look for the 01 of 00 00 01; the NAL header byte must follow inside.
        const void* found = std::memchr(buf + scan_ + 2, 0x01, fill_ - 1 - (scan_ + 2));
        if (!found) {
            // The last three bytes may be a start code whose NAL header has not arrived, so they
            // are scanned again next time.
            scan_ = fill_ - 3;
            break;
        }
        const size_t one = static_cast<size_t>(static_cast<const uint8_t*>(found) - buf);
        if (buf[one - 1] != 0 || buf[one - 2] != 0) {
            scan_ = one - 1;
            continue;
        }
        const size_t i = one - 2;
        // A four-byte start code's leading zero belongs to the unit it opens.
        const size_t codeAt = (i > 0 && buf[i - 1] == 0) ? i - 1 : i;
        int result = 0;
        const Scan step = HandleStartCode(codeAt, i + 3, time, out, &result);
        if (step == Scan::NeedMore) {
            // HandleStartCode changed nothing before it asked for more, so the same start code can
            // be handled afresh after the next piece.
            scan_ = i;
            break;
        }
        scan_ = i + 3;
        if (step == Scan::Completed)
            return result;
    }
    if (!hasStart_)
        Compact();
    return 0;
}

bool AccessUnitAssembler::Append(const uint8_t* payload, size_t length, double time)
{
    if (length == 0)
        return true;
    if (length > kAccessUnitBufferCapacity - fill_)
        Compact();
    // Still no room after compacting: the buffered bytes are given up, and a piece larger than the
    // whole buffer is dropped as well.
    if (length > kAccessUnitBufferCapacity - fill_) {
        Empty();
        auTime_ = time;
        if (length > kAccessUnitBufferCapacity)
            return false;
    }
    std::memcpy(buffer_.get() + fill_, payload, length);
    fill_ += length;
    return true;
}

// Drops the bytes before the open unit, or the scanned ones if none is open. One byte before scan_
// is kept, as it may be the leading zero of a four-byte start code: scan_ 100 keeps from 99 and
// becomes 1.
void AccessUnitAssembler::Compact()
{
    const size_t keepFrom = hasStart_ ? auStart_ : (scan_ > 0 ? scan_ - 1 : 0);
    if (keepFrom == 0)
        return;
    // Parameter set bytes about to be dropped are saved first. This also moves `from` up to at
    // least keepFrom, so the subtraction below cannot wrap.
    TakeRecorded(spsRecording_, keepFrom, kSpsRecordCapacity);
    TakeRecorded(ppsRecording_, keepFrom, kPpsRecordCapacity);
    std::memmove(buffer_.get(), buffer_.get() + keepFrom, fill_ - keepFrom);
    fill_ -= keepFrom;
    scan_ -= keepFrom;
    if (hasStart_)
        auStart_ -= keepFrom;
    for (Recording* rec : {&spsRecording_, &ppsRecording_}) {
        if (rec->active)
            rec->from -= keepFrom;
    }
}

// Discards the open unit; nothing is delivered until a new boundary opens another. keySeen_,
// delimiterMode_ and the finished parameter sets stay.
void AccessUnitAssembler::Empty()
{
    ++overflows_;
    fill_ = 0;
    scan_ = 0;
    hasStart_ = false;
    auStart_ = 0;
    auKey_ = false;
    // A parameter set cut by the overflow is not kept.
    spsRecording_.active = false;
    ppsRecording_.active = false;
}

AccessUnitAssembler::Scan AccessUnitAssembler::HandleStartCode(size_t codeAt, size_t nalAt, double time,
                                                               AccessUnit* out, int* result)
{
    const uint8_t type = buffer_[nalAt] & 0x1F;
    const bool slice = type == kNalSliceNonIdr || type == kNalSliceIdr;
    uint32_t firstMb = 0;
    uint32_t sliceType = 0;
    bool sliceValid = false;
    if (slice) {
        SliceBits bits(buffer_.get() + nalAt + 1, fill_ - nalAt - 1);
        firstMb = bits.ReadUe();
        sliceType = bits.ReadUe();
        // Must come before any state is changed, because Add repeats the call for this start code.
        if (bits.Exhausted())
            return Scan::NeedMore;
        sliceValid = !bits.Invalid();
    }

    // Any start code ends the parameter set before it, so recordings are finished before a new one
    // may begin.
    FinishRecording(spsRecording_, codeAt, sps_, &spsLength_, kSpsRecordCapacity);
    FinishRecording(ppsRecording_, codeAt, pps_, &ppsLength_, kPpsRecordCapacity);
    if (type == kNalSps)
        StartRecording(spsRecording_, codeAt);
    else if (type == kNalPps)
        StartRecording(ppsRecording_, codeAt);

    bool boundary = false;
    bool sliceKey = false;
    bool keyForNewUnit = false;
    // Once a delimiter was seen, only delimiters separate units. Until then a slice whose first
    // macroblock is 0 opens a new one.
    if (type == kNalDelimiter) {
        delimiterMode_ = true;
        boundary = true;
    } else if (slice && sliceValid) {
        sliceKey = type == kNalSliceIdr || sliceType == 2 || sliceType == 7;
        if (!delimiterMode_ && firstMb == 0) {
            boundary = true;
            keyForNewUnit = true;
        } else {
            MarkSlice(sliceKey);
        }
    }
    if (!boundary)
        return Scan::Continue;

    Scan step = Scan::Continue;
    if (hasStart_ && codeAt > auStart_) {
        const size_t length = codeAt - auStart_;
        // Units that end before the first key slice are dropped. If the allocation fails, this
        // unit is lost too, but the next one still opens.
        if (keySeen_) {
            uint8_t* block = new (std::nothrow) uint8_t[length + kAccessUnitSlack];
            if (block) {
                std::memcpy(block, buffer_.get() + auStart_, length);
                std::memset(block + length, 0, kAccessUnitSlack);
                out->data.reset(block);
                out->length = length;
                out->key = auKey_;
                out->time = auTime_;
                *result = 1;
                step = Scan::Completed;
            }
        }
    }
    // The unit that begins here takes the time of the piece it begins in
    // (also after the buffer was emptied, whose bytes carried another time).
    auTime_ = time;
    hasStart_ = true;
    auStart_ = codeAt;
    auKey_ = false;
    // Marked only now, because this slice belongs to the new unit; marking it earlier would set
    // the finished unit's key flag and could release it.
    if (keyForNewUnit)
        MarkSlice(sliceKey);
    return step;
}

void AccessUnitAssembler::MarkSlice(bool key)
{
    auKey_ = key;
    if (key)
        keySeen_ = true;
}

void AccessUnitAssembler::StartRecording(Recording& rec, size_t at)
{
    rec.active = true;
    rec.from = at;
    rec.length = 0;
    rec.tooLong = false;
}

// Appends the bytes from rec.from up to `upTo`. With from 40 and a compaction at 60, 20 bytes are
// saved and from becomes 0 after the shift; finishing at 15 makes 35. `from` advances even when
// the set is too long, which Compact relies on.
void AccessUnitAssembler::TakeRecorded(Recording& rec, size_t upTo, size_t capacity)
{
    if (!rec.active || upTo <= rec.from)
        return;
    const size_t n = upTo - rec.from;
    if (!rec.tooLong && n <= capacity - rec.length) {
        std::memcpy(rec.bytes + rec.length, buffer_.get() + rec.from, n);
        rec.length += n;
    } else {
        rec.tooLong = true;
    }
    rec.from = upTo;
}

void AccessUnitAssembler::FinishRecording(Recording& rec, size_t at, uint8_t* record, size_t* recordLength,
                                          size_t capacity)
{
    if (!rec.active)
        return;
    TakeRecorded(rec, at, capacity);
    rec.active = false;
    // An oversized set clears the stored one instead of leaving a truncated or outdated copy.
    if (rec.tooLong) {
        *recordLength = 0;
        return;
    }
    std::memcpy(record, rec.bytes, rec.length);
    *recordLength = rec.length;
}

} // namespace orvanti::urlplayback

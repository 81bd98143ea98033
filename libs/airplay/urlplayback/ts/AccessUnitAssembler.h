// Cuts an H.264 Annex B byte stream, handed over in pieces of any size, into
// access units. A unit begins at an access unit delimiter once the stream has
// shown one; before that (and in streams without delimiters) at each slice
// whose first_mb_in_slice is 0. Output begins with the first unit holding an
// IDR or I slice. The latest SPS and PPS are kept with their start codes.
//
// A unit is given out when the next one begins, so the last unit of a stream
// stays inside until more data follows. One processing thread owns it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvanti::urlplayback {

constexpr size_t kAccessUnitBufferCapacity = 4 * 1024 * 1024;
constexpr size_t kAccessUnitSlack = 128; // zero bytes after each unit, for decoders that read ahead
constexpr size_t kSpsRecordCapacity = 510;
constexpr size_t kPpsRecordCapacity = 250;

// One completed access unit; `data` holds `length` bytes and kAccessUnitSlack
// zero bytes after them.
struct AccessUnit {
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    bool key = false;
    double time = -1.0; // seconds, PTS of the PES the unit began in; -1.0 when none
};

class AccessUnitAssembler {
public:
    AccessUnitAssembler();

    // Appends `length` bytes stamped with `time` (negative when unknown) and
    // scans them. Returns 1 with `out` filled when an access unit completed,
    // else 0. At most one unit completes per call: call again with no bytes
    // (and the same time) to collect further units already inside.
    [[nodiscard]] int Add(const uint8_t* payload, size_t length, double time, AccessUnit* out);

    // The latest parameter sets as they stood in the stream, start code
    // included; length 0 when none was seen or the last one outgrew its record.
    const uint8_t* Sps() const { return sps_; }
    size_t SpsLength() const { return spsLength_; }
    const uint8_t* Pps() const { return pps_; }
    size_t PpsLength() const { return ppsLength_; }

    // Times the buffer was emptied because a unit outgrew it; scanning then
    // resumed at the next start code.
    uint64_t Overflows() const { return overflows_; }

private:
    struct Recording {
        bool active = false;
        size_t from = 0;       // buffer position of the next byte to take
        size_t length = 0;
        bool tooLong = false;
        uint8_t bytes[kSpsRecordCapacity];
    };

    enum class Scan { Continue, Completed, NeedMore };

    bool Append(const uint8_t* payload, size_t length, double time);
    void Compact();
    void Empty();
    Scan HandleStartCode(size_t codeAt, size_t nalAt, double time, AccessUnit* out, int* result);
    bool ReadSliceHeader(size_t nalAt, uint32_t* firstMb, uint32_t* sliceType, bool* complete) const;
    void TakeRecorded(Recording& rec, size_t upTo, size_t capacity);
    void StartRecording(Recording& rec, size_t at);
    void FinishRecording(Recording& rec, size_t at, uint8_t* record, size_t* recordLength, size_t capacity);
    void MarkSlice(bool key);

    std::unique_ptr<uint8_t[]> buffer_; // kAccessUnitBufferCapacity bytes, not cleared
    size_t fill_ = 0;
    size_t scan_ = 0;          // first position not yet scanned for a start code
    bool hasStart_ = false;
    size_t auStart_ = 0;
    bool delimiterMode_ = false;
    bool keySeen_ = false;
    bool auKey_ = false;
    double auTime_ = -1.0;
    uint64_t overflows_ = 0;

    Recording spsRecording_;
    Recording ppsRecording_;
    uint8_t sps_[kSpsRecordCapacity] = {};
    size_t spsLength_ = 0;
    uint8_t pps_[kPpsRecordCapacity] = {};
    size_t ppsLength_ = 0;
};

} // namespace orvanti::urlplayback

// Bounds-checked reads over one buffer the caller owns. Every read names its
// offset and is refused (kTsSourceOutOfRange) unless all its bytes lie inside
// the buffer, so a length taken from the data can be checked before it is
// followed. Shared by the transport-stream and ADTS readers, which are built
// once outside the runtime.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvanti::urlplayback {

constexpr int kTsSourceOutOfRange = -4;

class TsByteReader {
public:
    TsByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

    size_t Size() const { return size_; }
    // True when `count` bytes from `offset` lie inside the buffer.
    bool Fits(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    // Bytes from `offset` to the end, 0 past the end.
    size_t Left(size_t offset) const { return offset < size_ ? size_ - offset : 0; }

    // Big-endian unsigned value of `count` (1..8) bytes at `offset`; 0 on
    // success, kTsSourceOutOfRange when the bytes are not all inside.
    [[nodiscard]] int ReadAt(size_t offset, size_t count, uint64_t* value) const
    {
        if (count == 0 || count > 8 || !Fits(offset, count))
            return kTsSourceOutOfRange;
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v = (v << 8) | data_[offset + i];
        *value = v;
        return 0;
    }

    // Callers check Fits() first; these read without a check.
    uint8_t U8(size_t offset) const { return data_[offset]; }
    uint16_t Be16(size_t offset) const { return static_cast<uint16_t>((data_[offset] << 8) | data_[offset + 1]); }
    const uint8_t* At(size_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    size_t size_;
};

} // namespace orvanti::urlplayback

// The demuxer's arena: every record and every box copy of one demuxer comes
// from here, and closing the demuxer frees the blocks in one pass. Chunks are
// never freed singly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvanti::urlplayback {

class Mp4Pool {
public:
    Mp4Pool() = default;
    ~Mp4Pool() { FreeAll(); }
    Mp4Pool(const Mp4Pool&) = delete;
    Mp4Pool& operator=(const Mp4Pool&) = delete;

    // A chunk of at least `size` bytes, 8-byte aligned; null for a size of 0,
    // above kMaxChunk, or when no block can be had.
    void* Alloc(size_t size);
    void FreeAll();

    // Largest single request; the demuxer's box copies stay below it.
    static constexpr size_t kMaxChunk = size_t(96) << 20;

private:
    struct Block {
        Block* next;
        size_t capacity;
        size_t used;
    };
    static constexpr size_t kFirstBlock = 2048;
    static constexpr size_t kMinBlock = 1024;
    static constexpr uint16_t kMarker = 0x0F0F;

    Block* blocks_ = nullptr;
};

// Growable array whose storage comes from an arena; the old storage stays in
// the arena until it is freed with it.
template <typename T>
class GrowArray {
public:
    explicit GrowArray(Mp4Pool* pool, size_t growth = 8) : pool_(pool), growth_(growth ? growth : 1) {}

    // -1 when the storage could not grow; the value is then not appended.
    [[nodiscard]] int Append(const T& value)
    {
        if (count_ == capacity_) {
            size_t wanted = capacity_ + growth_;
            T* grown = static_cast<T*>(pool_->Alloc(wanted * sizeof(T)));
            if (!grown)
                return -1;
            if (count_)
                std::memcpy(static_cast<void*>(grown), data_, count_ * sizeof(T));
            data_ = grown;
            capacity_ = wanted;
        }
        data_[count_++] = value;
        return 0;
    }

    size_t Count() const { return count_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T* Data() { return data_; }

private:
    Mp4Pool* pool_;
    size_t growth_;
    size_t count_ = 0;
    size_t capacity_ = 0;
    T* data_ = nullptr;
};

} // namespace orvanti::urlplayback

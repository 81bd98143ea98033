/*
 * Hands out zeroed chunks by advancing through malloc'ed blocks kept in a list, newest first.
 * Chunks live until FreeAll releases every block, so pointers must not be used after it.
 */
#include "libs/airplay/urlplayback/mp4/Mp4Pool.h"

#include <algorithm>
#include <cstdlib>

namespace orvanti::urlplayback {

namespace {
// Each chunk sits behind a small header; the marker catches a chunk walked
// past its end.
struct ChunkHeader {
    uint16_t marker;
    uint16_t reserved;
    uint32_t size;
};
// Eight bytes of header keep the payload 8-byte aligned.
static_assert(sizeof(ChunkHeader) == 8);

size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }
} // namespace

void* Mp4Pool::Alloc(size_t size)
{
    if (size == 0 || size > kMaxChunk)
        return nullptr;
    size_t chunk = sizeof(ChunkHeader) + RoundUp8(size);
    size_t header = RoundUp8(sizeof(Block));
    // Only the newest block is tried; space left in older ones stays unused.
    if (!blocks_ || blocks_->capacity - blocks_->used < chunk) {
        size_t capacity = blocks_ ? std::max(kMinBlock, chunk + 16) : std::max(kFirstBlock, chunk + 16);
        auto* block = static_cast<Block*>(std::malloc(header + capacity));
        if (!block)
            return nullptr;
        block->next = blocks_;
        block->capacity = capacity;
        block->used = 0;
        blocks_ = block;
    }
    auto* base = reinterpret_cast<uint8_t*>(blocks_) + header + blocks_->used;
    auto* head = reinterpret_cast<ChunkHeader*>(base);
    head->marker = kMarker;
    head->reserved = 0;
    // Counts the header too: a request for 20 bytes makes a chunk of 8 + 24 = 32.
    head->size = static_cast<uint32_t>(chunk);
    blocks_->used += chunk;
    std::memset(base + sizeof(ChunkHeader), 0, chunk - sizeof(ChunkHeader));
    return base + sizeof(ChunkHeader);
}

void Mp4Pool::FreeAll()
{
    while (blocks_) {
        // Read before the block holding it is freed.
        Block* next = blocks_->next;
        std::free(blocks_);
        blocks_ = next;
    }
}

} // namespace orvanti::urlplayback

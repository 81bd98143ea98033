// One box of an MP4 file, with its children read on first use. File boxes are
// read through the owner's read callback; boxes inside a sample description
// are held in memory (the description's own copy).
#pragma once

#include "libs/airplay/urlplayback/mp4/Mp4Pool.h"

#include <cstddef>
#include <cstdint>

namespace orvanti::urlplayback {

constexpr uint32_t Mp4Type(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// The owner's byte source: 0 when `length` bytes at `offset` were delivered.
struct Mp4Source {
    int (*read)(void* destination, size_t length, uint64_t offset, void* context) = nullptr;
    void* context = nullptr;
};

struct Mp4Box {
    Mp4Box* parent = nullptr;
    uint64_t position = 0; // file offset of the first header byte (memory offset for boxes in memory)
    uint64_t size = 0;
    uint32_t headerSize = 0;
    uint32_t type = 0;
    GrowArray<Mp4Box*>* children = nullptr; // null until first read
    const uint8_t* memory = nullptr;        // the enclosing bytes for boxes held in memory
    Mp4Pool* arena = nullptr;
    const Mp4Source* source = nullptr;      // root and file boxes

    // Children from `contentOffset` bytes after the header; null on a read
    // error or no memory. Read once.
    GrowArray<Mp4Box*>* Children(uint64_t contentOffset = 0);
    // First child of `type`, or null.
    Mp4Box* Find(uint32_t type, uint64_t contentOffset = 0);
    // Path of first children ("minf", "stbl"...), or null.
    Mp4Box* FindPath(const uint32_t* types, size_t count);
    // The whole box, header included, in the arena (or in place for boxes held
    // in memory); null on a read error or when larger than kMaxBoxBytes.
    const uint8_t* Bytes();

    static constexpr uint64_t kMaxBoxBytes = uint64_t(64) << 20;

    static Mp4Box* Create(Mp4Pool* pool, Mp4Box* parent, uint64_t position, uint64_t size, uint32_t headerSize,
                          uint32_t type);

private:
    const uint8_t* bytes_ = nullptr;
};

} // namespace orvanti::urlplayback

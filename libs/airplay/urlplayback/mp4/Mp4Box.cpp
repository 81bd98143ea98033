/*
 * Reads an MP4 file as a tree of boxes that grows on demand. A box begins as just a position, size
 * and type; its child list is parsed when first asked for and then kept, and Find and FindPath
 * search those lists. Bytes fetches a whole box once its fields are needed. Nodes, lists and
 * copies are placed in the pool, and data comes from memory where a box has it, otherwise from the
 * read callback.
 */
#include "libs/airplay/urlplayback/mp4/Mp4Box.h"

#include "libs/airplay/urlplayback/mp4/Mp4Bytes.h"

#include <new>

namespace orvanti::urlplayback {

Mp4Box* Mp4Box::Create(Mp4Pool* pool, Mp4Box* parent, uint64_t position, uint64_t size, uint32_t headerSize,
                       uint32_t type)
{
    void* at = pool->Alloc(sizeof(Mp4Box));
    if (!at)
        return nullptr;
    auto* box = new (at) Mp4Box;
    box->parent = parent;
    box->position = position;
    box->size = size;
    box->headerSize = headerSize;
    box->type = type;
    box->arena = pool;
    if (parent) {
        // The distance between the two positions also locates the child in memory: a child at 1000
        // in a parent at 900 starts 100 bytes into the parent's bytes.
        box->source = parent->source;
        box->memory = parent->memory ? parent->memory + (position - parent->position) : nullptr;
    }
    return box;
}

GrowArray<Mp4Box*>* Mp4Box::Children(uint64_t contentOffset)
{
    // The first successful call fixes the content offset; a different offset passed later has no
    // effect.
    if (children)
        return children;
    void* at = arena->Alloc(sizeof(GrowArray<Mp4Box*>));
    if (!at)
        return nullptr;
    auto* list = new (at) GrowArray<Mp4Box*>(arena);
    uint64_t offset = uint64_t(headerSize) + contentOffset;
    while (offset < size && size - offset >= 8) {
        uint8_t head[16];
        if (memory) {
            std::memcpy(head, memory + offset, 8);
        } else if (!source || source->read(head, 8, position + offset, source->context) != 0) {
            return nullptr;
        }
        uint64_t childSize = Mp4Be32(head);
        uint32_t childType = Mp4Be32(head + 4);
        uint32_t childHeader = 8;
        // Size 1 means a 64-bit size follows the type; size 0 means the box runs to the end of its
        // parent.
        if (childSize == 1) {
            if (size - offset < 16)
                break;
            if (memory)
                std::memcpy(head + 8, memory + offset + 8, 8);
            else if (source->read(head + 8, 8, position + offset + 8, source->context) != 0)
                return nullptr;
            childSize = Mp4Be64(head + 8);
            childHeader = 16;
        } else if (childSize == 0) {
            childSize = size - offset;
        }
        // The 16-byte extended type counts as header, so the box's own children start after it.
        if (childType == Mp4Type("uuid"))
            childHeader += 16;
        // A bad size ends the list but keeps the children found so far. Requiring at least the
        // header size also makes the offset advance on each pass.
        if ((childSize >> 63) != 0 || childSize > size - offset || childSize < childHeader)
            break;
        Mp4Box* child = Create(arena, this, position + offset, childSize, childHeader, childType);
        if (!child || list->Append(child) != 0)
            return nullptr;
        offset += childSize;
    }
    children = list;
    return children;
}

Mp4Box* Mp4Box::Find(uint32_t wanted, uint64_t contentOffset)
{
    GrowArray<Mp4Box*>* list = Children(contentOffset);
    if (!list)
        return nullptr;
    for (size_t i = 0; i < list->Count(); ++i)
        if ((*list)[i]->type == wanted)
            return (*list)[i];
    return nullptr;
}

Mp4Box* Mp4Box::FindPath(const uint32_t* types, size_t count)
{
    Mp4Box* box = this;
    for (size_t i = 0; box && i < count; ++i)
        box = box->Find(types[i]);
    return box;
}

const uint8_t* Mp4Box::Bytes()
{
    if (memory)
        return memory;
    if (bytes_)
        return bytes_;
    // Failures are not remembered, so a later call tries again.
    if (size == 0 || size > kMaxBoxBytes || !source)
        return nullptr;
    auto* copy = static_cast<uint8_t*>(arena->Alloc(static_cast<size_t>(size)));
    if (!copy || source->read(copy, static_cast<size_t>(size), position, source->context) != 0)
        return nullptr;
    bytes_ = copy;
    return bytes_;
}

} // namespace orvanti::urlplayback

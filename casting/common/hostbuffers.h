// Frame buffers the host makes for a receiver library: the record with `new`,
// the data block with `malloc`, as the library frees what it is given.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace casting {

template <class Buffer>
Buffer* newHostBuffer(int index, int32_t bytes, int32_t dataType)
{
    auto* b = new Buffer;
    b->index = index;
    b->data = std::malloc(static_cast<size_t>(bytes));
    b->dataSize = bytes;
    b->dataType = dataType;
    return b;
}

template <class Buffer>
void freeHostBuffer(Buffer* b)
{
    if (!b)
        return;
    std::free(b->data);
    delete b;
}

// Frees from the back until the vector is empty.
template <class Buffer>
void freeHostBuffers(std::vector<Buffer*>& buffers)
{
    while (!buffers.empty()) {
        freeHostBuffer(buffers.back());
        buffers.pop_back();
    }
}

} // namespace casting

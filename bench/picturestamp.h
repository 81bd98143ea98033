// The number stamped on a test picture: 16 blocks across the top ninth, white
// for a set bit, and their complement in the ninth below. The pages and the
// casting streams draw it; this reads it back from a decoded picture's luma.
#pragma once

#include <cstdint>

namespace picturestamp {

// The stamped number; -1 when the blocks do not read as a number and its complement.
inline int read(const uint8_t* luma, int stride, int width, int height)
{
    if (!luma || width < 64 || height < 36)
        return -1;
    const auto white = [&](int bit, int row) {
        const int x = (2 * bit + 1) * width / 32;
        const int y = (2 * row + 1) * height / 18;
        int sum = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                sum += luma[(y + dy) * stride + x + dx];
        return sum / 9 >= 128;
    };
    int number = 0;
    for (int bit = 0; bit < 16; ++bit) {
        const bool set = white(bit, 0);
        if (set == white(bit, 1))
            return -1;
        number = (number << 1) | (set ? 1 : 0);
    }
    return number;
}

// The same for any decoded frame type with isValid(), plane(), planeStride(), width and height.
template <typename Frame> int read(const Frame& frame)
{
    return frame.isValid() ? read(frame.plane(0), frame.planeStride(0), frame.width, frame.height) : -1;
}

} // namespace picturestamp

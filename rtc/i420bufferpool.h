#pragma once

#include "rtc/videoframe.h"

#include <QMutex>

#include <memory>
#include <vector>

namespace qvrtc {

// Reuses picture buffers of one size. A buffer is free again once the pool
// holds its only reference; a new size empties the pool. At most `maxBuffers`
// exist at once, so a consumer that keeps every frame cannot grow it without
// end: past the bound `CreateBuffer` answers null and logs once.
class I420BufferPool {
public:
    static constexpr size_t kDefaultMaxBuffers = 64;

    explicit I420BufferPool(size_t maxBuffers = kDefaultMaxBuffers);

    // Buffers come zero-initialised when first allocated. Any thread.
    std::shared_ptr<I420Buffer> CreateBuffer(int width, int height, int strideY, int strideUV);
    size_t bufferCount() const;

private:
    const size_t m_maxBuffers;
    mutable QMutex m_mutex; // buffers are returned from whichever thread drops the last frame
    std::vector<std::shared_ptr<I420Buffer>> m_buffers;
    bool m_boundLogged = false;
};

} // namespace qvrtc

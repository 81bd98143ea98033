/*
 * Lends out shared picture buffers and finds the free ones again by reference count, so callers
 * have nothing to hand back.
 */
#include "rtc/i420bufferpool.h"

#include <QDebug>

namespace qvrtc {

I420BufferPool::I420BufferPool(size_t maxBuffers)
    : m_maxBuffers(maxBuffers)
{
}

std::shared_ptr<I420Buffer> I420BufferPool::CreateBuffer(int width, int height, int strideY, int strideUV)
{
    QMutexLocker lock(&m_mutex);
    if (!m_buffers.empty()) {
        const I420Buffer& any = *m_buffers.front();
        if (any.width() != width || any.height() != height || any.StrideY() != strideY || any.StrideU() != strideUV)
            m_buffers.clear(); // buffers still in use live on with their frames
    }
    for (const auto& buffer : m_buffers) {
        // A count of 1 is the vector's own reference. New users get a buffer only through this
        // method, under the lock, so nobody else can claim it between the check and the return.
        if (buffer.use_count() == 1)
            return buffer;
    }
    if (m_buffers.size() >= m_maxBuffers) {
        if (!m_boundLogged) {
            m_boundLogged = true;
            qWarning() << "Buffer pool holds" << m_maxBuffers << "pictures in use; picture dropped";
        }
        return nullptr;
    }
    m_buffers.push_back(std::make_shared<I420Buffer>(width, height, strideY, strideUV));
    return m_buffers.back();
}

size_t I420BufferPool::bufferCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_buffers.size();
}

} // namespace qvrtc

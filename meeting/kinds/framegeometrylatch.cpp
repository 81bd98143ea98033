/*
 * Keeps one slot of geometry that post overwrites on the decoding thread and deliver reads on the
 * target's, with m_pending marking that a delivery is already queued.
 */
#include "meeting/kinds/framegeometrylatch.h"

#include <QMetaObject>
#include <QMutexLocker>

namespace nuvel {

std::shared_ptr<FrameGeometryLatch> FrameGeometryLatch::create(QObject* target, Apply apply)
{
    return std::shared_ptr<FrameGeometryLatch>(new FrameGeometryLatch(target, std::move(apply)));
}

FrameGeometryLatch::FrameGeometryLatch(QObject* target, Apply apply)
    : m_target(target)
    , m_apply(std::move(apply))
{
}

void FrameGeometryLatch::post(const QSize& size, int orientation)
{
    QMutexLocker lock(&m_mutex);
    m_size = size;
    m_orientation = orientation;
    // Three frames before the event loop runs thus cause one delivery, with the third frame's
    // values.
    if (m_pending || !m_target)
        return;
    m_pending = true;
    // Posted while the target is known alive; a target deleted afterwards
    // takes the posted event with it.
    std::shared_ptr<FrameGeometryLatch> self = shared_from_this();
    QMetaObject::invokeMethod(m_target, [self] { self->deliver(); }, Qt::QueuedConnection);
}

void FrameGeometryLatch::detach()
{
    QMutexLocker lock(&m_mutex);
    m_target = nullptr;
}

bool FrameGeometryLatch::updatePending() const
{
    QMutexLocker lock(&m_mutex);
    return m_pending;
}

void FrameGeometryLatch::deliver()
{
    QSize size;
    int orientation = 0;
    {
        QMutexLocker lock(&m_mutex);
        // Cleared before m_apply, so a frame posted meanwhile queues a delivery of its own.
        m_pending = false;
        if (!m_target)
            return;
        size = m_size;
        orientation = m_orientation;
    }
    // Runs unlocked: the mutex is not recursive, so updatePending() called from m_apply would
    // deadlock.
    m_apply(size, orientation);
}

} // namespace nuvel

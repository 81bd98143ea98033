#include "casting/common/framehandover.h"

#include <QDebug>
#include <QMetaObject>

namespace casting {

FrameHandOver::FrameHandOver(QObject* receiver, const char* who)
    : m_receiver(receiver)
    , m_who(who)
{
}

void FrameHandOver::park(std::shared_ptr<mediaflux::VideoDataFrame> frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_receiver)
        return;
    const bool wasEmpty = !m_waiting;
    m_waiting = std::move(frame);
    if (wasEmpty) {
        std::weak_ptr<FrameHandOver> self = weak_from_this();
        // The receiver is the call's context: if it goes first, the call is dropped.
        QMetaObject::invokeMethod(
            m_receiver,
            [self] {
                if (auto handOver = self.lock())
                    handOver->deliverWaiting();
            },
            Qt::QueuedConnection);
    } else if (m_dropped++ == 0) {
        qDebug() << m_who << "pictures arrive faster than they are shown; the older ones are dropped";
    }
}

void FrameHandOver::deliverWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::shared_ptr<mediaflux::VideoDataFrame> frame = std::move(m_waiting);
    m_waiting.reset();
    m_dropped = 0;
    if (frame && m_target)
        m_target(frame);
}

void FrameHandOver::deliver(const std::shared_ptr<mediaflux::VideoDataFrame>& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_target)
        m_target(frame);
}

void FrameHandOver::setTarget(Target target)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_target = std::move(target);
}

void FrameHandOver::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_receiver = nullptr;
    m_waiting.reset();
    m_target = nullptr;
}

} // namespace casting

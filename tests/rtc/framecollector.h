#pragma once

#include "rtc/videoframe.h"

#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <mutex>
#include <vector>

namespace qvrtc {

// A sink that keeps the count, size and luma of the frames it is handed.
class FrameCollector : public VideoSinkInterface
{
public:
    void OnFrame(const VideoFrame& frame) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_count;
        m_width = frame.width();
        m_height = frame.height();
        m_last = frame.buffer ? frame.buffer->ToI420() : nullptr;
    }
    int count()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_count;
    }
    QSize size()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return QSize(m_width, m_height);
    }
    std::shared_ptr<I420BufferInterface> last()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_last;
    }
    // Waits until `done` holds; false after `deadlineMs`.
    bool waitFor(const std::function<bool()>& done, int deadlineMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > deadlineMs)
                return false;
            QThread::msleep(20);
        }
        return true;
    }

private:
    std::mutex m_lock;
    int m_count = 0;
    int m_width = 0;
    int m_height = 0;
    std::shared_ptr<I420BufferInterface> m_last;
};

} // namespace qvrtc

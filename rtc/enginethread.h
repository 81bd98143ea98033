#pragma once

#include <QObject>
#include <QThread>

#include <type_traits>

namespace qvrtc {

// One of the engine's named threads: a Qt event loop (GLib dispatcher, so
// GStreamer and GIO sources attached to its context run here) and a blocking
// call onto it, which runs inline when the caller already is this thread.
// post() queues without waiting; both run inline once the loop has stopped.
class EngineThread : public QThread
{
    Q_OBJECT

public:
    explicit EngineThread(const QString& name);
    ~EngineThread() override;

    // Starts the thread and waits until its loop is ready; false when it did not start.
    [[nodiscard]] bool startLoop();
    void stopLoop();

    template<typename F>
    auto blockingCall(F&& function) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (QThread::currentThread() == this || !isRunning()) {
            return function();
        }
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(
                m_context, [&function] { function(); }, Qt::BlockingQueuedConnection);
        } else {
            R result {};
            QMetaObject::invokeMethod(
                m_context, [&function, &result] { result = function(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    template<typename F>
    void post(F function)
    {
        if (!isRunning()) {
            function();
            return;
        }
        QMetaObject::invokeMethod(m_context, std::move(function), Qt::QueuedConnection);
    }

private:
    // Lives in this thread; queued calls are delivered through it. Owned here.
    QObject* m_context;
};

} // namespace qvrtc

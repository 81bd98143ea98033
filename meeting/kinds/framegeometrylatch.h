#pragma once

#include <QMutex>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

namespace nuvel {

// Carries a casting source's picture size and orientation from the decoding
// thread to the GUI thread without queueing frames: only the newest values are
// kept, and at most one update is pending on the target's event loop. Shared
// by the session and the frame connection, so a frame that races the
// session's destruction finds the latch detached instead of a dead object.
class FrameGeometryLatch : public std::enable_shared_from_this<FrameGeometryLatch>
{
public:
    using Apply = std::function<void(const QSize& size, int orientation)>;

    // apply runs on target's thread, in its event loop.
    static std::shared_ptr<FrameGeometryLatch> create(QObject* target, Apply apply);

    // Any thread.
    void post(const QSize& size, int orientation);
    // Target's thread, before the target goes: later posts are dropped.
    void detach();
    bool updatePending() const;

private:
    FrameGeometryLatch(QObject* target, Apply apply);
    void deliver();

    mutable QMutex m_mutex;
    QObject* m_target; // guarded by m_mutex; not owned, null once detached
    const Apply m_apply;
    QSize m_size;          // guarded by m_mutex
    int m_orientation = 0; // guarded by m_mutex
    bool m_pending = false; // guarded by m_mutex
};

} // namespace nuvel

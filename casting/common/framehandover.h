#pragma once

#include "platform/mediaflux/videoframe.h"

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace casting {

// Carries decoded pictures from a decoder thread to a client's thread. At most
// one picture waits; a newer one replaces it. The delivery target lives under
// the same lock, so once setTarget returns no picture reaches the old one.
// Held through a shared pointer: a decoder's hand-over may outlive the client.
class FrameHandOver : public std::enable_shared_from_this<FrameHandOver> {
public:
    using Target = std::function<void(const std::shared_ptr<mediaflux::VideoDataFrame>&)>;

    // `receiver` is the object whose thread delivers; `who` names it in the log.
    FrameHandOver(QObject* receiver, const char* who);

    // Any thread: keeps the picture and wakes the receiver's thread if nothing waited.
    void park(std::shared_ptr<mediaflux::VideoDataFrame> frame);
    // Receiver's thread: hands the waiting picture, if any, to the target.
    void deliverWaiting();
    // Hands one picture to the target now, on the calling thread.
    void deliver(const std::shared_ptr<mediaflux::VideoDataFrame>& frame);
    void setTarget(Target target);
    // The receiver is going: nothing waits and nothing is delivered any more.
    void close();

private:
    std::mutex m_mutex;
    QObject* m_receiver;
    const char* m_who;
    std::shared_ptr<mediaflux::VideoDataFrame> m_waiting;
    Target m_target;
    int m_dropped = 0; // pictures replaced in the current burst
};

} // namespace casting

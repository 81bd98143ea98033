#include "rtc/actionworker.h"

#include "rtc/peer.h"

#include <QDebug>

namespace qvrtc {

ActionWorker* ActionWorker::create(bool joinable)
{
    qDebug() << Q_FUNC_INFO << "joinable: " << joinable;
    auto* worker = new ActionWorker(joinable);
    try {
        worker->thread = std::thread(&ActionWorker::loop, worker);
    } catch (...) {
        delete worker;
        throw;
    }
    return worker;
}

void ActionWorker::destroy(ActionWorker* worker)
{
    if (!worker)
        return;
    // Read first: once stopped, a detached worker may free itself at any time.
    const bool owned = worker->joinable;
    worker->stop();
    if (owned)
        delete worker;
}

ActionWorker::ActionWorker(bool joinable)
    : joinable(joinable)
{
}

ActionWorker::~ActionWorker()
{
    if (thread.joinable())
        thread.join();
}

void ActionWorker::setPeer(Peer* target)
{
    std::lock_guard<std::mutex> lock(mutex);
    peer = target;
}

bool ActionWorker::addAction(const TrackAction& action)
{
    qDebug() << Q_FUNC_INFO << "Adding action " << int(action.type) << " for track " << action.trackConfig.id();
    std::lock_guard<std::mutex> lock(mutex);
    if (!running) {
        qWarning() << Q_FUNC_INFO << "Worker is stopped, action refused";
        return false;
    }
    if (actions.size() >= kMaxPendingActions) {
        if (!limitLogged) {
            limitLogged = true;
            qWarning() << Q_FUNC_INFO << "More than" << kMaxPendingActions << "pending actions, refusing more";
        }
        return false;
    }
    actions.append(action);
    return true;
}

void ActionWorker::notify()
{
    std::lock_guard<std::mutex> lock(mutex);
    // Only a wake with something to hand over reaches the peer.
    woken = !actions.isEmpty();
    condition.notify_one();
}

void ActionWorker::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    actions.clear();
    woken = false;
    condition.notify_one();
}

void ActionWorker::stop()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (!running)
        return;
    // Detach before the thread can see running cleared and free the worker.
    if (!joinable)
        thread.detach();
    running = false;
    // Woken under the lock: a detached worker cannot free itself mid-wake.
    condition.notify_one();
}

void ActionWorker::loop()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        condition.wait(lock, [this] { return !running || woken; });
        woken = false;
        const QList<TrackAction> batch = actions;
        actions.clear();
        if (peer)
            peer->processActions(batch);
        if (!running)
            break;
    }
    lock.unlock();
    if (!joinable) {
        // stop() may still hold the lock while it wakes us.
        { std::lock_guard<std::mutex> held(mutex); }
        delete this;
    }
}

} // namespace qvrtc

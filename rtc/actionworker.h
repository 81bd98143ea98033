#pragma once

#include "rtc/trackconfig.h"

#include <QList>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qvrtc {

class Peer;

// One thread that holds a call's pending track actions and, each time it is
// woken, hands the whole list to the call's peer. The list is processed with
// the lock held, so adding or clearing waits until the peer is done.
//
// Ownership follows WorkerExecutor: a joinable worker is deleted by destroy(),
// which joins; a detached one frees itself once stopped.
class ActionWorker
{
public:
    static ActionWorker* create(bool joinable);
    static void destroy(ActionWorker* worker);

    void setPeer(Peer* peer);
    // Refused after stop() and beyond kMaxPendingActions; does not wake the thread.
    bool addAction(const TrackAction& action);
    void notify();
    void clear();
    void stop();

    // The remote party's track requests become actions: one call's worth.
    static constexpr int kMaxPendingActions = 256;

    ActionWorker(const ActionWorker&) = delete;
    ActionWorker& operator=(const ActionWorker&) = delete;

private:
    explicit ActionWorker(bool joinable);
    ~ActionWorker();

    void loop();

    bool running = true;
    std::thread thread;
    QList<TrackAction> actions;
    std::condition_variable condition;
    std::mutex mutex;
    const bool joinable;
    Peer* peer = nullptr;
    bool woken = false;
    bool limitLogged = false;
};

} // namespace qvrtc

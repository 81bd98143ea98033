/*
 * Stands in for the real messenger and lets a test thread talk to the signalling thread. Injected
 * messages are posted to the messenger's own thread and emitted there, while sent ones are stored
 * under a mutex and handed out as a copy. The destructor counts where it ran in static counters
 * that outlive each messenger.
 */
#include "testmessenger.h"

#include "signaling/signalinginterfaceprivate.h"

#include <QMetaObject>
#include <QMutexLocker>

std::atomic<int> TestMessenger::destroyedOnOwnThread{0};
std::atomic<int> TestMessenger::destroyedElsewhere{0};

TestMessenger* TestMessenger::current()
{
    nuvel::SignalingInterfacePrivate* thread = nuvel::SignalingInterfacePrivate::instance();
    return thread && thread->isMessengerReady() ? qobject_cast<TestMessenger*>(thread->messenger()) : nullptr;
}

namespace {
bool onSignalingThread()
{
    return qobject_cast<nuvel::SignalingInterfacePrivate*>(QThread::currentThread()) != nullptr;
}
} // namespace

TestMessenger::TestMessenger() = default;

TestMessenger::~TestMessenger()
{
    // The first condition alone would also hold for a messenger created and deleted on the GUI
    // thread, so the running thread must be the signalling thread as well.
    if (QThread::currentThread() == thread() && onSignalingThread())
        ++destroyedOnOwnThread;
    else
        ++destroyedElsewhere;
}

void TestMessenger::inject(const QJsonValue& message)
{
    // The message is captured by value because the call runs later. With this as context, Qt
    // discards the call if the messenger is deleted first.
    QMetaObject::invokeMethod(
        this, [this, message] { Q_EMIT received(message); }, Qt::QueuedConnection);
}

QList<QJsonValue> TestMessenger::sentMessages() const
{
    QMutexLocker lock(&mutex);
    return sent;
}

bool TestMessenger::init(QJsonObject)
{
    return true;
}

bool TestMessenger::logout()
{
    return true;
}

void TestMessenger::send(QJsonValue message)
{
    // Only messages that arrive on the signalling thread count.
    if (QThread::currentThread() != thread() || !onSignalingThread())
        return;
    QMutexLocker lock(&mutex);
    sent.append(message);
}

#pragma once

#include "signaling/messengerinterface.h"

#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QThread>

#include <atomic>

// Messenger double for the signalling thread: records what it is asked to
// send and emits `received` for what a test injects, both on its own thread.
class TestMessenger : public MessengerInterface
{
    Q_OBJECT
public:
    TestMessenger();
    ~TestMessenger() override;

    // Any thread: `received` is emitted with the message on the messenger's thread.
    void inject(const QJsonValue& message);
    QList<QJsonValue> sentMessages() const;
    // The signalling thread's messenger once it is ready, else null.
    static TestMessenger* current();

    // Counted by the destructor: whether it ran on the signalling thread.
    static std::atomic<int> destroyedOnOwnThread;
    static std::atomic<int> destroyedElsewhere;

public Q_SLOTS:
    bool init(QJsonObject params) override;
    bool logout() override;
    void send(QJsonValue message) override;

private:
    mutable QMutex mutex;
    QList<QJsonValue> sent;
};

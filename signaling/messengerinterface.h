#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>

#include <functional>

// A messenger delivers signalling messages to clients and brings theirs back.
// Messengers live on the signalling thread; the signalling objects of the GUI
// thread reach them only through queued connections to the slots below.
class MessengerInterface : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MessengerInterface() override = default;

public Q_SLOTS:
    // Starts or restarts the messenger; true when it is running.
    virtual bool init(QJsonObject params) = 0;
    // Leaves the cloud service and stops serving clients; true when done.
    virtual bool logout() = 0;
    // As logout, at the program's exit; `done` runs once what was sent has
    // gone out (or has had its time).
    virtual void closeForExit(std::function<void()> done)
    {
        logout();
        done();
    }
    // Delivers one message according to its "to"; never blocks, failures are only logged.
    virtual void send(QJsonValue message) = 0;

Q_SIGNALS:
    // A message for the receiver's signalling objects has arrived.
    void received(QJsonValue message);
    void negotiate(QJsonValue message);
    void mediaAction(QJsonValue message);
    void connected();
};

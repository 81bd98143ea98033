#pragma once

#include <QHash>
#include <QJsonValue>
#include <QMetaObject>
#include <QThread>

#include "signaling/xmppmessenger.h"

#include <functional>
#include <memory>

class MessengerInterface;

namespace nuvel {

class SignalingInterface;

// The one signalling thread of the process. The thread object itself lives on
// the GUI thread; run() creates the messenger, which with everything it makes
// lives on the signalling thread and is deleted there when the thread ends.
// At shutdown (the application object's destruction at the latest) the thread
// is quit and joined, so nothing of it survives into static destruction.
class SignalingInterfacePrivate : public QThread
{
    Q_OBJECT
public:
    // Makes the messenger on the signalling thread.
    using MessengerFactory = std::function<std::unique_ptr<MessengerInterface>()>;

    explicit SignalingInterfacePrivate(QObject* parent = nullptr);
    // Quits and joins the thread; its messenger is deleted on it before this returns.
    ~SignalingInterfacePrivate() override;

    // The process-wide thread object (GUI thread only); null before the first
    // signalling object and after shutdown().
    static SignalingInterfacePrivate* instance();
    // Creates and starts the process-wide thread object. GUI thread.
    static SignalingInterfacePrivate* createAndStart(QObject* parent);
    // Lets the messages already queued for the messenger through, then quits,
    // joins and deletes the process-wide thread object. GUI thread.
    static void shutdown();
    // Must be set before the first signalling object starts the thread.
    static void setMessengerFactory(MessengerFactory factory);

    // Whether a received value may reach the signalling objects: a JSON object
    // with a text "subject", at most maxSize bytes as compact JSON. Anything
    // else is logged (never its content) and refused.
    static bool acceptIncomingMessage(const QJsonValue& message, qint64 maxSize);

    // GUI thread, after initialized().
    bool isMessengerReady() const;
    MessengerInterface* messenger() const;
    // Connects the object's sendMessage to the messenger's send, queued. GUI thread.
    void connectSignaling(SignalingInterface* signaling);
    // Removes exactly that connection. GUI thread.
    void disconnectSignaling(SignalingInterface* signaling);

Q_SIGNALS:
    // Emitted on the signalling thread, relayed from the messenger.
    void loginFailed();
    void connected();
    void disconnected();
    void signalingError(XMPPMessenger::XMPPErrorCode errorCode);
    void receivedMessage(QJsonValue message);
    // Emitted once on the GUI thread when the messenger exists.
    void initialized();
    // Emitted on the signalling thread by run().
    void localServerMessengerReady();

public Q_SLOTS:
    // GUI thread (queued from localServerMessengerReady).
    void onLocalServerMessengerReady();

protected:
    void run() override;

private:
    void stopAndJoin();

    // Copied at construction, called once on the signalling thread.
    const MessengerFactory factory;

    bool ready = false;
    // Made by run() on the signalling thread and deleted there when it ends;
    // read on the GUI thread only after initialized().
    MessengerInterface* m_messenger = nullptr;
    // Taken on the GUI thread before start, read on the signalling thread.
    const qint64 maxMessageSize;
    QHash<SignalingInterface*, QMetaObject::Connection> sendConnections;
};

} // namespace nuvel

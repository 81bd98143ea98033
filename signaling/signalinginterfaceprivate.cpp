#include "signaling/signalinginterfaceprivate.h"

#include "signaling/localservermessenger.h"

#include "signaling/messengerinterface.h"
#include "signaling/signalinginterface.h"
#include "signaling/signalinglimits.h"
#include "signaling/signalingvocabulary.h"
#include "signaling/threadaffinity.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace nuvel {

namespace {
// GUI thread only.
SignalingInterfacePrivate* s_instance = nullptr;
SignalingInterfacePrivate::MessengerFactory s_factory;

// An upper bound of the compact JSON size, found without writing the JSON: a
// UTF-16 unit never takes more than 6 bytes ("\u001f"), a number never more
// than 32. Only a message whose bound passes the limit has to be written out.
qint64 compactSizeBound(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        qint64 size = 2;
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            size += 6 * qint64(it.key().size()) + 4 + compactSizeBound(it.value());
        return size;
    }
    case QJsonValue::Array: {
        qint64 size = 2;
        for (const QJsonValue& item : value.toArray())
            size += 1 + compactSizeBound(item);
        return size;
    }
    case QJsonValue::String:
        return 6 * qint64(value.toString().size()) + 2;
    case QJsonValue::Double:
        return 32;
    default:
        return 5;
    }
}
} // namespace

SignalingInterfacePrivate::SignalingInterfacePrivate(QObject* parent)
    : QThread(parent)
    , factory(s_factory)
    , maxMessageSize(maxSignalingMessageSize())
{
    // Names the thread in the log lines written on it.
    setObjectName(QStringLiteral("SignalingThread"));
    qRegisterMetaType<QJsonValue>("QJsonValue");
    qRegisterMetaType<QJsonObject>("QJsonObject");
}

SignalingInterfacePrivate::~SignalingInterfacePrivate()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    if (s_instance == this)
        s_instance = nullptr;
    disconnect();
    stopAndJoin();
}

SignalingInterfacePrivate* SignalingInterfacePrivate::instance()
{
    return s_instance;
}

SignalingInterfacePrivate* SignalingInterfacePrivate::createAndStart(QObject* parent)
{
    Q_ASSERT(!s_instance);
    static bool shutdownRegistered = false;
    if (!shutdownRegistered) {
        // Runs while the application object is destroyed, before static destruction.
        qAddPostRoutine(&SignalingInterfacePrivate::shutdown);
        shutdownRegistered = true;
    }
    s_instance = new SignalingInterfacePrivate(parent);
    s_instance->start(QThread::InheritPriority);
    return s_instance;
}

void SignalingInterfacePrivate::shutdown()
{
    delete s_instance;
}

void SignalingInterfacePrivate::setMessengerFactory(MessengerFactory messengerFactory)
{
    s_factory = std::move(messengerFactory);
}

void SignalingInterfacePrivate::stopAndJoin()
{
    if (isRunning()) {
        // Quit from inside the thread, so the messages already queued for the
        // messenger are delivered before its event loop ends; the cloud stream
        // and the local clients are closed as they should be, not cut.
        const bool posted = ready && m_messenger
            && QMetaObject::invokeMethod(
                m_messenger,
                [this] { m_messenger->closeForExit([this] { quit(); }); },
                Qt::QueuedConnection);
        if (!posted)
            quit();
    }
    wait();
}

bool SignalingInterfacePrivate::acceptIncomingMessage(const QJsonValue& message, qint64 maxSize)
{
    if (!message.isObject()) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropped a signaling message that is not a JSON object.";
        return false;
    }
    const QJsonObject object = message.toObject();
    if (!object.value(signaling::Key::Subject).isString()) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropped a signaling message without a text subject.";
        return false;
    }
    if (compactSizeBound(object) <= maxSize)
        return true;
    const qint64 size = QJsonDocument(object).toJson(QJsonDocument::Compact).size();
    if (size > maxSize) {
        qWarning().noquote() << Q_FUNC_INFO << "Dropped a signaling message of" << size
                             << "bytes; the maximum is" << maxSize;
        return false;
    }
    return true;
}

bool SignalingInterfacePrivate::isMessengerReady() const
{
    LUMARO_ASSERT_OWN_THREAD(this);
    return ready;
}

MessengerInterface* SignalingInterfacePrivate::messenger() const
{
    LUMARO_ASSERT_OWN_THREAD(this);
    return ready ? m_messenger : nullptr;
}

void SignalingInterfacePrivate::connectSignaling(SignalingInterface* signaling)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    if (!ready || !m_messenger || sendConnections.contains(signaling))
        return;
    sendConnections.insert(signaling,
                           connect(signaling, &SignalingInterface::sendMessage, m_messenger,
                                   &MessengerInterface::send, Qt::QueuedConnection));
}

void SignalingInterfacePrivate::disconnectSignaling(SignalingInterface* signaling)
{
    LUMARO_ASSERT_OWN_THREAD(this);
    const auto it = sendConnections.find(signaling);
    if (it == sendConnections.end())
        return;
    QObject::disconnect(it.value());
    sendConnections.erase(it);
}

void SignalingInterfacePrivate::onLocalServerMessengerReady()
{
    LUMARO_ASSERT_OWN_THREAD(this);
    if (ready)
        return;
    ready = true;
    Q_EMIT initialized();
}

void SignalingInterfacePrivate::run()
{
    if (!factory) {
        qWarning().noquote() << Q_FUNC_INFO << "No messenger to run; signaling stays off.";
        return;
    }
    std::unique_ptr<MessengerInterface> owned = factory();
    if (!owned) {
        qWarning().noquote() << Q_FUNC_INFO << "The messenger could not be created; signaling stays off.";
        return;
    }
    m_messenger = owned.get();

    // This object lives on the GUI thread, so the slot runs there, queued.
    connect(this, &SignalingInterfacePrivate::localServerMessengerReady, this,
            &SignalingInterfacePrivate::onLocalServerMessengerReady);
    // Relays run on this thread; the signalling objects receive them queued.
    connect(m_messenger, &MessengerInterface::connected, this, &SignalingInterfacePrivate::connected,
            Qt::DirectConnection);
    if (auto* local = qobject_cast<LocalServerMessenger*>(m_messenger)) {
        connect(local, &LocalServerMessenger::disconnected, this, &SignalingInterfacePrivate::disconnected,
                Qt::DirectConnection);
        connect(local, &LocalServerMessenger::loginFail, this, &SignalingInterfacePrivate::loginFailed,
                Qt::DirectConnection);
        connect(local, &LocalServerMessenger::xmppError, this, &SignalingInterfacePrivate::signalingError,
                Qt::DirectConnection);
    }
    const qint64 maxSize = maxMessageSize;
    connect(
        m_messenger, &MessengerInterface::received, this,
        [this, maxSize](const QJsonValue& message) {
            if (acceptIncomingMessage(message, maxSize))
                Q_EMIT receivedMessage(message);
        },
        Qt::DirectConnection);

    Q_EMIT localServerMessengerReady();
    exec();

    // Everything the messenger made belongs to this thread: delete it here.
    m_messenger->disconnect(this);
    m_messenger = nullptr;
    owned.reset();
}

} // namespace nuvel

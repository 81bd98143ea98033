/*
 * Sends GET, POST and PUT requests through one QNetworkAccessManager and hands a finished reply to
 * the handler registered for its URL text. A request passes through send() and registerReply(),
 * which note the reply, its key and its timer; onFinished() undoes that bookkeeping before the
 * handler runs. Proxy challenges are answered from a credentials reader, and a flag shared with
 * onFinished() stops a rejected pair from being offered over and over. A pool at the end keeps one
 * such client per owner until it is released.
 */
#include "networkaccessmanager.h"

#include "app/core/settingsmanager.h"

#include <QAuthenticator>
#include <QDebug>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <algorithm>
#include <map>

namespace nuvel {
namespace {

ProxyCredentials storedCredentials()
{
    SettingsManager* settings = SettingsManager::instance();
    return {settings->proxyUser(), settings->proxyPassword()};
}

} // namespace

NetworkAccessManager::NetworkAccessManager(QObject* parent, CredentialsReader credentials)
    : QObject(parent)
    , m_qNetworkAccessManager(new QNetworkAccessManager)
    , m_credentials(credentials ? std::move(credentials) : CredentialsReader(storedCredentials))
{
    m_qNetworkAccessManager->clearAccessCache();
    _makeConnections();
}

NetworkAccessManager::~NetworkAccessManager()
{
    // Disconnect first: deleting the Qt manager below also deletes its replies, and no signal of
    // theirs may reach this object while it is being destroyed.
    _unmakeConnections();
    {
        std::lock_guard<std::mutex> lock(m_handlersLock);
        m_replyHandlers.clear();
    }
    for (QTimer* timer : qAsConst(m_replyTimers)) {
        if (timer->isActive()) {
            timer->stop();
            timer->deleteLater();
        }
    }
    m_replyTimers.clear();
    delete m_qNetworkAccessManager;
}

void NetworkAccessManager::_makeConnections()
{
    if (!m_qNetworkAccessManager) {
        qWarning() << Q_FUNC_INFO << "m_qNetworkAccessManager is NULL";
        return;
    }
    connect(m_qNetworkAccessManager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
            &NetworkAccessManager::onProxyAuthenticationRequired);
    connect(m_qNetworkAccessManager, &QNetworkAccessManager::finished, this, &NetworkAccessManager::onFinished);
    connect(m_qNetworkAccessManager, &QNetworkAccessManager::sslErrors, this, &NetworkAccessManager::onSslErrors);
}

void NetworkAccessManager::_unmakeConnections()
{
    if (!m_qNetworkAccessManager) {
        qWarning() << Q_FUNC_INFO << "m_qNetworkAccessManager is NULL";
        return;
    }
    disconnect(m_qNetworkAccessManager, nullptr, this, nullptr);
}

QNetworkReply* NetworkAccessManager::get(const QNetworkRequest& request, const int& timeoutMs)
{
    return send(request, timeoutMs, [&](QNetworkAccessManager* qnam) { return qnam->get(request); });
}

QNetworkReply* NetworkAccessManager::post(const QNetworkRequest& request, const QByteArray& data,
                                          const int& timeoutMs)
{
    return send(request, timeoutMs, [&](QNetworkAccessManager* qnam) { return qnam->post(request, data); });
}

QNetworkReply* NetworkAccessManager::put(const QNetworkRequest& request, const QByteArray& data,
                                         const int& timeoutMs)
{
    return send(request, timeoutMs, [&](QNetworkAccessManager* qnam) { return qnam->put(request, data); });
}

QNetworkReply* NetworkAccessManager::send(const QNetworkRequest& request, int timeoutMs,
                                          const std::function<QNetworkReply*(QNetworkAccessManager*)>& operation)
{
    if (!m_qNetworkAccessManager) {
        qWarning() << Q_FUNC_INFO << "m_qNetworkAccessManager is NULL";
        return nullptr;
    }
    return registerReply(operation(m_qNetworkAccessManager), request.url().toString(), timeoutMs);
}

// Notes the reply in the pending list, the key table and, for a positive time-out, the timer
// table. onFinished() must clear all three, since a later reply may get the same address.
QNetworkReply* NetworkAccessManager::registerReply(QNetworkReply* reply, const QString& handlerKey, int timeoutMs)
{
    if (!reply)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pendingReplies.push_back(reply);
    }
    m_handlerKeys.insert(reply, handlerKey);
    if (timeoutMs > 0) {
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        timer->setInterval(timeoutMs);
        // A fired timer deletes itself here; one stopped early is deleted by onFinished(). The
        // abort below ends the reply with an error, so a time-out reaches the handler like other
        // failures.
        connect(timer, &QTimer::timeout, timer, &QObject::deleteLater);
        connect(timer, &QTimer::timeout, reply, [reply] {
            if (reply->isRunning() && !reply->isFinished())
                reply->abort();
        });
        timer->start();
        m_replyTimers.insert(reply, timer);
    }
    return reply;
}

// The text is matched exactly against the request URL's QUrl::toString(), so a path sent with %20
// is found under a plain space. Requests to the same URL share the handler.
void NetworkAccessManager::setReplyHandler(const QString& url, ReplyHandler handler)
{
    std::lock_guard<std::mutex> lock(m_handlersLock);
    m_replyHandlers.insert(url, std::move(handler));
}

void NetworkAccessManager::abortPendingReplies()
{
    // Works on a copy taken under the lock: abort() emits finished at once, and onFinished() then
    // locks m_pendingLock and erases from the vector. Holding the lock would deadlock, and walking
    // the member itself would invalidate the loop.
    std::vector<QNetworkReply*> pending;
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        pending = m_pendingReplies;
    }
    for (QNetworkReply* reply : pending) {
        if (reply->isRunning() && !reply->isFinished())
            reply->abort();
    }
}

void NetworkAccessManager::onFinished(QNetworkReply* reply)
{
    if (!reply) {
        qWarning() << Q_FUNC_INFO << "QNetworkReply is NULL";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_pendingLock);
        m_pendingReplies.erase(std::remove(m_pendingReplies.begin(), m_pendingReplies.end(), reply),
                               m_pendingReplies.end());
    }
    if (QTimer* timer = m_replyTimers.value(reply)) {
        if (timer->isActive()) {
            timer->stop();
            timer->deleteLater();
        }
        m_replyTimers.remove(reply);
    }
    const QString key = m_handlerKeys.take(reply);

    if (reply->error() != QNetworkReply::NoError) {
        qWarning() << Q_FUNC_INFO
                   << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error()) << ":"
                   << reply->errorString();
        // Drops cached connections and authentication data, so the next request starts afresh and
        // proxy credentials are asked for again.
        m_qNetworkAccessManager->clearAccessCache();
    }
    // A rejected offer stays marked; anything else lets the stored credentials
    // be offered again after the cache clear above dropped Qt's copy.
    if (reply->error() != QNetworkReply::ProxyAuthenticationRequiredError)
        m_credentialsOffered = false;

    // Copied so that it runs after the lock is released; a handler may then call setReplyHandler()
    // without deadlocking.
    ReplyHandler handler;
    {
        std::lock_guard<std::mutex> lock(m_handlersLock);
        auto it = m_replyHandlers.constFind(key.isEmpty() ? reply->url().toString() : key);
        if (it == m_replyHandlers.constEnd()) {
            reply->deleteLater();
            return;
        }
        handler = it.value();
    }
    handler(reply);
}

// Leaving the authenticator untouched makes Qt end the request with
// ProxyAuthenticationRequiredError. The first challenge gets user and password; if the proxy
// refuses them, a second one finds the same pair marked as offered and gets nothing. The mark
// survives onFinished(), so later requests do not offer that pair either until the settings change
// or a request ends in some other way.
void NetworkAccessManager::onProxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator)
{
    Q_UNUSED(proxy)
    if (!authenticator) {
        qWarning() << Q_FUNC_INFO << "QAuthenticator is NULL";
        return;
    }
    const ProxyCredentials stored = m_credentials();
    if (stored.user.isEmpty() || stored.password.isEmpty()) {
        qWarning() << Q_FUNC_INFO << "Proxy authentication info is not set up.";
        return;
    }
    if (m_credentialsOffered && stored.user == m_offeredCredentials.user
        && stored.password == m_offeredCredentials.password) {
        qWarning() << Q_FUNC_INFO << "Incorrect user or password.";
        return;
    }
    authenticator->setUser(stored.user);
    authenticator->setPassword(stored.password);
    m_credentialsOffered = true;
    m_offeredCredentials = stored;
}

void NetworkAccessManager::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    if (!reply) {
        qWarning() << Q_FUNC_INFO << "QNetworkReply is NULL";
        return;
    }
    for (const QSslError& error : errors)
        qWarning() << Q_FUNC_INFO << "error" << error.errorString();
}

namespace {

struct Pool
{
    std::map<QObject*, NetworkAccessManager*> managers;
    // Aborts before deleting, so that handlers still get their replies from a complete manager;
    // the manager's destructor alone would disconnect and run none.
    ~Pool()
    {
        for (auto& entry : managers) {
            entry.second->abortPendingReplies();
            delete entry.second;
        }
        managers.clear();
    }
};

Pool& pool()
{
    static Pool instance;
    return instance;
}

} // namespace

// The manager becomes a QObject child of the owner as well as an entry here, so the owner must
// release it before its own QObject destructor deletes children. A null owner is a key like others
// and gets a manager without a parent.
NetworkAccessManager* NetworkAccessManagerPool::acquire(QObject* owner)
{
    auto& managers = pool().managers;
    auto it = managers.find(owner);
    if (it != managers.end())
        return it->second;
    auto* manager = new NetworkAccessManager(owner);
    managers.emplace(owner, manager);
    return manager;
}

// Requests still running are dropped without their handlers being called. An unknown owner is
// ignored.
void NetworkAccessManagerPool::release(QObject* owner)
{
    auto& managers = pool().managers;
    auto it = managers.find(owner);
    if (it == managers.end())
        return;
    delete it->second;
    managers.erase(it);
}

} // namespace nuvel

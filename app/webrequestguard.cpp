#include "app/webrequestguard.h"

#include "services/remotetargetpolicy.h"

#include <QDebug>
#include <QHostInfo>
#include <QMutexLocker>
#include <QRunnable>
#include <QWebEngineUrlRequestInfo>

#include <future>
#include <memory>

namespace nuvel {
namespace {

QList<QHostAddress> systemResolve(const QString& host)
{
    const QHostInfo info = QHostInfo::fromName(host);
    return info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>();
}

std::chrono::steady_clock::time_point steadyNow()
{
    return std::chrono::steady_clock::now();
}

} // namespace

WebRequestGuard::WebRequestGuard(QObject* parent, Resolver resolver, Clock clock)
    : QWebEngineUrlRequestInterceptor(parent)
    , m_resolver(resolver ? std::move(resolver) : Resolver(systemResolve))
    , m_clock(clock ? std::move(clock) : Clock(steadyNow))
{
    m_lookups.setMaxThreadCount(kMaxLookups);
    m_lookups.setExpiryTimeout(10000);
}

WebRequestGuard::~WebRequestGuard()
{
    m_lookups.clear();
    m_lookups.waitForDone();
}

void WebRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    const QString why = refuse(url);
    if (why.isEmpty())
        return;
    qWarning().noquote() << "[Web view] Request refused:" << (url.host().isEmpty() ? url.scheme() + QLatin1Char(':') : url.host())
                         << "-" << why;
    info.block(true);
}

QString WebRequestGuard::refuse(const QUrl& url)
{
    if (url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank"))
        return QString();
    const QString why = RemoteTargetPolicy::refuseUrl(url);
    if (!why.isEmpty())
        return why;
    QString host = url.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return QStringLiteral("local host name");
    if (!QHostAddress(host).isNull())
        return QString(); // a literal address, checked by refuseUrl
    return refuseHost(host);
}

QString WebRequestGuard::refuseHost(const QString& host)
{
    bool answered = false;
    const QList<QHostAddress> addresses = resolve(host, &answered);
    if (!answered)
        return QStringLiteral("host did not resolve in time");
    return RemoteTargetPolicy::refuseAddresses(addresses);
}

QList<QHostAddress> WebRequestGuard::resolve(const QString& host, bool* answered)
{
    const auto now = m_clock();
    {
        QMutexLocker lock(&m_mutex);
        const auto found = m_answers.constFind(host);
        if (found != m_answers.constEnd() && now - found->time < kAnswerLifetime) {
            *answered = true;
            return found->addresses;
        }
    }

    // The lookup outlives a wait that timed out; its answer is then dropped.
    auto promise = std::make_shared<std::promise<QList<QHostAddress>>>();
    std::future<QList<QHostAddress>> future = promise->get_future();
    const Resolver resolver = m_resolver;
    m_lookups.start(QRunnable::create([promise, resolver, host] { promise->set_value(resolver(host)); }));
    if (future.wait_for(kResolveTimeout) != std::future_status::ready) {
        *answered = false;
        return {};
    }
    const QList<QHostAddress> addresses = future.get();
    *answered = true;

    QMutexLocker lock(&m_mutex);
    if (m_answers.size() >= kMaxAnswers) {
        for (auto it = m_answers.begin(); it != m_answers.end();)
            it = now - it->time >= kAnswerLifetime ? m_answers.erase(it) : std::next(it);
        if (m_answers.size() >= kMaxAnswers) {
            if (!m_boundLogged)
                qWarning() << "[Web view] Too many host names at once; forgetting the earlier answers";
            m_boundLogged = true;
            m_answers.clear();
        }
    }
    m_answers.insert(host, Answer {addresses, now});
    return addresses;
}

} // namespace nuvel

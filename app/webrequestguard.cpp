/*
 * Judges the engine's requests by URL alone and blocks those with a reason against them.
 * interceptRequest takes that reason from refuse and applies the blanket refusal only when there
 * is none.
 */
#include "app/webrequestguard.h"

#include "services/remotetargetpolicy.h"

#include <QDebug>
#include <QHostAddress>
#include <QWebEngineUrlRequestInfo>

namespace nuvel {

void WebRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    const QUrl url = info.requestUrl();
    QString why = refuse(url);
    if (why.isEmpty() && m_refuseAll && url != QUrl(QStringLiteral("about:blank")))
        why = QStringLiteral("the web view has no proxy");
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
    // A trailing dot names the same host: "LOCALHOST." becomes "localhost" and is caught below.
    QString host = url.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return QStringLiteral("local host name");
    // Must precede the dot test, which would refuse an IPv6 address such as 2001:db8::1 for having
    // no dot.
    if (!QHostAddress(host).isNull())
        return QString(); // a literal address, checked by refuseUrl
    // The engine resolves such a name itself instead of asking its proxy.
    if (!host.contains(QLatin1Char('.')))
        return QStringLiteral("host name without a domain");
    return QString();
}

} // namespace nuvel

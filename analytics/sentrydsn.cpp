/*
 * Checks a crash-report DSN and derives from it the envelope address and authentication header;
 * parse() yields either a complete value or nothing, so callers need no partial checks.
 */
#include "sentrydsn.h"

#include <QRegularExpression>

namespace nuvel {

std::optional<SentryDsn> SentryDsn::parse(const QString& text)
{
    QString cleaned = text;
    cleaned.remove(QLatin1Char('"'));
    const QUrl url(cleaned, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    static const QRegularExpression key(QStringLiteral("^[0-9a-fA-F]{32}$"));
    static const QRegularExpression project(QStringLiteral("^/([0-9]+)$"));
    const QRegularExpressionMatch projectMatch = project.match(url.path());
    if (!key.match(url.userName()).hasMatch() || !url.password().isEmpty() || url.host().isEmpty()
        || !projectMatch.hasMatch())
        return std::nullopt;

    SentryDsn dsn;
    dsn.m_text = cleaned;
    dsn.m_publicKey = url.userName();
    dsn.m_envelopeUrl.setScheme(scheme);
    dsn.m_envelopeUrl.setHost(url.host());
    // port() is -1 when the DSN names none, and setPort(-1) leaves the address without one.
    dsn.m_envelopeUrl.setPort(url.port());
    // The address is built afresh without the key; the project path "/42" becomes
    // "/api/42/envelope/".
    dsn.m_envelopeUrl.setPath(QStringLiteral("/api/%1/envelope/").arg(projectMatch.captured(1)));
    return dsn;
}

QByteArray SentryDsn::authHeader() const
{
    return "Sentry sentry_version=7, sentry_key=" + m_publicKey.toLatin1();
}

} // namespace nuvel

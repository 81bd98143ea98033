#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace nuvel {

// The crash-report service's project address: "<scheme>://<public key>@<host>[:<port>]/<project>".
// Holds the public key, so it is never logged.
class SentryDsn
{
public:
    // Double quotes are removed first; only http or https with a key of 32
    // hexadecimal digits, no password and a numeric project are taken.
    static std::optional<SentryDsn> parse(const QString& text);

    // The DSN as given (quotes removed), for the envelope header.
    QString text() const { return m_text; }
    QString publicKey() const { return m_publicKey; }
    // "<scheme>://<host>[:<port>]/api/<project>/envelope/".
    QUrl envelopeUrl() const { return m_envelopeUrl; }
    // The value of the "X-Sentry-Auth" header.
    QByteArray authHeader() const;

private:
    QString m_text;
    QString m_publicKey;
    QUrl m_envelopeUrl;
};

} // namespace nuvel

/*
 * Checks a cloud user's token locally and asks the authentication host to activate the session.
 * parseUserInfo puts the token through a chain of tests: it must decode, verify under the
 * configured key, name HS512 and carry claims that TokenClaims accepts, and only then are the
 * user's details read. activateUser tests just the token's characters, sends a PUT and returns;
 * onActivateUserFinished later turns the HTTP status into a signal. Neither calls the other, so a
 * caller that wants only accepted tokens activated must call parseUserInfo first.
 */
#include "services/credentialsmanager.h"

#include "app/core/appconfigurationmanager.h"
#include "services/networkaccessmanager.h"
#include "services/tokenclaims.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <jwt.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace nuvel {
namespace credentials {

namespace {

const char kActivationPath[] = "/api/session-activations";
const char kUserDataClaim[] = "mql-ud";
constexpr int kHttpBadRequest = 400;
constexpr int kHttpNotFound = 404;

struct JwtDeleter
{
    void operator()(jwt_t* token) const { jwt_free(token); }
};
using JwtPtr = std::unique_ptr<jwt_t, JwtDeleter>;

// Returns libjwt's error for the token, 0 when it decoded (and, with a key, verified).
int decode(const QByteArray& token, const QByteArray& key, JwtPtr* decoded)
{
    // Stays null when decoding fails, so the reset leaves the caller's pointer empty. The reset
    // also frees a token from an earlier call, which lets parseUserInfo use one JwtPtr twice.
    jwt_t* raw = nullptr;
    const int result = jwt_decode(&raw, token.constData(),
                                  key.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(key.constData()),
                                  key.size());
    decoded->reset(raw);
    return result;
}

QString errorText(int error)
{
    // libjwt reports errno values, so strerror can name them.
    const char* text = error ? std::strerror(error) : nullptr;
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("Unknown exception");
}

QJsonObject payloadOf(jwt_t* token)
{
    // The caller owns the text libjwt allocates. A null text, or JSON that is not an object, gives
    // an empty payload.
    char* json = jwt_get_grants_json(token, nullptr);
    if (!json)
        return {};
    const QJsonObject payload = QJsonDocument::fromJson(QByteArray(json)).object();
    std::free(json);
    return payload;
}

void logTokenDates(const QJsonObject& payload, qint64 now)
{
    auto iso = [](qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate); };
    qWarning().noquote() << "Current date:" << iso(now);
    const std::pair<const char*, const char*> claims[] = {
        {"iat", "Token issued at:"}, {"nbf", "Token not valid before:"}, {"exp", "Token expiration:"}};
    for (const auto& [claim, label] : claims) {
        // A claim that is missing or not a number is left out of the log.
        const QJsonValue value = payload.value(QLatin1String(claim));
        if (value.isDouble())
            qWarning().noquote() << label << iso(qint64(value.toDouble()));
    }
}

// A compact token is base64url text in dot-separated parts; anything else
// could smuggle header lines into the activation request.
bool isCompactToken(const QString& token)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_\\-.]+$"));
    return pattern.match(token).hasMatch();
}

} // namespace

CredentialsManager::CredentialsManager(QObject* parent)
    : QObject(parent)
    , m_authHost(AppConfigurationManager::instance()->restAuthHost())
    , m_issuer(AppConfigurationManager::instance()->restAuthIssuer())
{
    qRegisterMetaType<UserInfo>();
    qRegisterMetaType<SessionInfo>();
    // Decoding is strict: one bad character rejects the key. With padding, 64 bytes take 88 Base64
    // characters. A key that fails either test leaves m_key empty.
    const QByteArray::FromBase64Result key = QByteArray::fromBase64Encoding(
        AppConfigurationManager::instance()->restAuthKey().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key.decodingStatus == QByteArray::Base64DecodingStatus::Ok && key.decoded.size() == kKeyBytes)
        m_key = key.decoded;
}

CredentialsManager::~CredentialsManager()
{
    NetworkAccessManagerPool::release(this);
}

UserInfo CredentialsManager::parseUserInfo(const QString& token) const
{
    if (token.isEmpty()) {
        qWarning() << "Empty marquel token to check";
        return {};
    }
    const QByteArray text = token.toUtf8();
    // The first decode has no key and only tells an unreadable token from a wrongly signed one in
    // the log; the second replaces its result.
    JwtPtr decoded;
    if (const int error = decode(text, QByteArray(), &decoded)) {
        qWarning().noquote() << "Error reading marquel token:" << errorText(error);
        return {};
    }
    // Must come before the second decode: decode() takes an empty key as a request not to verify,
    // so the signature would go unchecked.
    if (m_key.isEmpty()) {
        qWarning().noquote() << "Error verifying marquel token:"
                             << QStringLiteral("the verification key is not configured as %1 bytes").arg(kKeyBytes);
        return {};
    }
    if (const int error = decode(text, m_key, &decoded)) {
        qWarning().noquote() << "Error verifying marquel token:" << errorText(error);
        return {};
    }
    // libjwt verifies whichever HMAC the token names under the same key.
    if (jwt_get_alg(decoded.get()) != JWT_ALG_HS512) {
        // A token signed with HS256 under the same key passes the signature check and is refused
        // here.
        qWarning().noquote() << "Error verifying marquel token:"
                             << QStringLiteral("algorithm %1 is not HS512")
                                    .arg(QString::fromLatin1(jwt_alg_str(jwt_get_alg(decoded.get()))));
        return {};
    }
    const QJsonObject payload = payloadOf(decoded.get());
    // Taken once, so the claims check and the logged dates use the same time.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const TokenClaims::Verdict verdict = TokenClaims::check(payload, m_issuer, now);
    if (!verdict.accepted) {
        qWarning().noquote() << "Error verifying marquel token:" << verdict.error;
        if (verdict.expired)
            logTokenDates(payload, now);
        return {};
    }
    if (payload.isEmpty()) {
        qWarning() << "FATAL: Cannot parse decoded token payload.";
        return {};
    }
    // A missing claim or field reads as an empty string, so an accepted token without user data
    // looks like a refused one to isEmpty(). The values below follow the field order of UserInfo.
    const QJsonObject user = payload.value(QLatin1String(kUserDataClaim)).toObject();
    return {user.value(QLatin1String("email")).toString(), user.value(QLatin1String("name")).toString(),
            user.value(QLatin1String("avatar_url")).toString(), user.value(QLatin1String("user_id")).toString()};
}

// The refusals return false without a signal, so the caller must handle them itself.
bool CredentialsManager::activateUser(const QString& token)
{
    if (token.isEmpty()) {
        qWarning() << "Empty marquel token to check";
        return false;
    }
    if (!isCompactToken(token)) {
        qWarning() << "Malformed marquel token: not sent for activation";
        return false;
    }
    NetworkAccessManager* manager = NetworkAccessManagerPool::acquire(this);
    if (!manager) {
        qWarning() << "FATAL: Cannot access to network manager.";
        return false;
    }
    const QString url = m_authHost + QLatin1String(kActivationPath);
    // Set under the request's own URL before the request goes out, so the reply finds its handler.
    manager->setReplyHandler(url, [this](QNetworkReply* reply) { onActivateUserFinished(reply); });
    QNetworkRequest request {QUrl(url)};
    request.setRawHeader("accept", "application/json");
    // toLatin1 loses nothing, because isCompactToken lets only ASCII through.
    request.setRawHeader("authorization", "Bearer " + token.toLatin1());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    manager->put(request, QJsonDocument(QJsonObject()).toJson(QJsonDocument::Compact), kActivationTimeoutMs);
    return true;
}

void CredentialsManager::onActivateUserFinished(QNetworkReply* reply)
{
    if (!reply) {
        qWarning() << "FATAL: Cannot access to network reply";
        return;
    }
    // A time-out aborts the request before any status arrives: 0.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Deletion is deferred to the event loop, since this runs inside the reply's own handler.
    reply->deleteLater();
    if (status >= 200 && status < 300) {
        qDebug() << "Activation successful";
        Q_EMIT activateUserFinished();
        return;
    }
    if (status == kHttpBadRequest)
        qWarning() << "Bad request, Authorization not present";
    else if (status == kHttpNotFound)
        qWarning() << "User not found";
    else
        qWarning() << "Error in request with unknown code:" << status;
    // Carries the raw status, for example 404, or 0 when no response came.
    Q_EMIT activateUserError(status);
}

} // namespace credentials
} // namespace nuvel

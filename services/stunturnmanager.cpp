/*
 * Supplies ICE servers from a cached credentials answer or from a new signed request.
 * requestIfExpired either emits the cached servers at once or calls sendRequest, whose reply ends
 * in onStunTurnRequestFinished. That handler replaces m_model only with an answer that parsed and
 * holds servers; otherwise it emits the configured fallback with withSuccess false. Callers
 * therefore get their servers through stunTurnServerReady, sometimes before requestIfExpired has
 * returned.
 */
#include "services/stunturnmanager.h"

#include "app/core/appconfigurationmanager.h"
#include "services/networkaccessmanager.h"
#include "services/stunturnmodel.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>

namespace nuvel {
namespace stunturn {

namespace {

const char kCredentialsPath[] = "/stunturn-api/rest/credentials";
constexpr int kHttpOk = 200;
constexpr int kHttpError = 400;

} // namespace

StunTurnManager::StunTurnManager(QObject* parent)
    : QObject(parent)
    , m_url(AppConfigurationManager::instance()->restStunTurnHost() + QLatin1String(kCredentialsPath))
{
}

StunTurnManager::~StunTurnManager()
{
    NetworkAccessManagerPool::release(this);
    m_model.reset();
}

void StunTurnManager::requestIfExpired()
{
    // Strictly before the expiry, so an answer with a ttl of 0 is handed out once, when it
    // arrives, and is requested again on the next call.
    if (m_model && QDateTime::currentDateTimeUtc() < m_model->expiry()) {
        Q_EMIT stunTurnServerReady(m_model->toIceServers(), true);
        return;
    }
    sendRequest();
}

QString StunTurnManager::randomText()
{
    QString text;
    text.reserve(kRandomLength);
    for (int i = 0; i < kRandomLength; ++i) {
        // Keeps 32 random bits so that the product with 26 fits easily into 64 bits. The shift
        // then scales the value to 0 to 25: 0x80000000 * 26 >> 32 is 13, the letter n, and the
        // largest value gives 25, the letter z.
        const quint64 value = QRandomGenerator64::global()->generate() & 0xFFFFFFFFu;
        text.append(QLatin1Char(char('a' + ((value * 26) >> 32))));
    }
    return text;
}

QByteArray StunTurnManager::signature(const QString& text, const QString& key)
{
    return QMessageAuthenticationCode::hash(text.toUtf8(), key.toLatin1(), QCryptographicHash::Sha1).toBase64();
}

void StunTurnManager::sendRequest()
{
    NetworkAccessManager* manager = NetworkAccessManagerPool::acquire(this);
    if (!manager) {
        qWarning() << "[StunTurn Manager] Cannot access to network manager.";
        return;
    }
    // Registered before the request goes out, under the same URL text that the request uses.
    manager->setReplyHandler(m_url, [this](QNetworkReply* reply) { onStunTurnRequestFinished(reply); });

    const AppConfigurationManager* config = AppConfigurationManager::instance();
    const QString random = randomText();
    QNetworkRequest request {QUrl(m_url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("x-stunturn-client-category", config->stunTurnClientCategory().toUtf8());
    request.setRawHeader("x-stunturn-client-flavour", config->releaseFlavour().toUtf8());
    request.setRawHeader("x-stunturn-rnd", random.toUtf8());
    // The signature has to cover exactly the text sent in x-stunturn-rnd, so both headers use the
    // one random value; a second call of randomText would give a text that does not match.
    request.setRawHeader("x-stunturn-rnd-sig", signature(random, config->stunTurnSharedKey()));
    manager->get(request, kRequestTimeoutMs);
}

// The model carries no credentials and no expiry. It is never stored in m_model, so the next
// requestIfExpired asks the service again instead of reusing the fallback.
std::shared_ptr<StunTurnModel> StunTurnManager::fallbackModel() const
{
    auto model = std::make_shared<StunTurnModel>();
    model->setUris({AppConfigurationManager::instance()->stunTurnFallback()});
    return model;
}

void StunTurnManager::onStunTurnRequestFinished(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray body = reply->readAll();
    // Without a status no HTTP answer arrived at all, so only the network error text can be
    // logged. These branches only log; the outcome is decided below.
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        qDebug() << Q_FUNC_INFO << reply->errorString();
    } else if (status.toInt() >= kHttpError) {
        qDebug() << Q_FUNC_INFO << "RESPONSE:"
                 << "Status code: " << status.toInt()
                 << "Message: " << QJsonDocument::fromJson(body).object().value(QStringLiteral("message")).toString();
    } else {
        qDebug() << Q_FUNC_INFO << status.toInt();
    }

    std::shared_ptr<StunTurnModel> answer;
    if (status.isValid() && status.toInt() == kHttpOk) {
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(body, &error);
        // A body that is not a JSON object gives an empty object here, hence empty fields and no
        // servers, and the check below turns it down.
        const QJsonObject object = document.object();
        auto model = std::make_shared<StunTurnModel>();
        model->setUsername(object.value(QStringLiteral("username")).toString());
        model->setPassword(object.value(QStringLiteral("password")).toString());
        QStringList uris;
        for (const QJsonValue& uri : object.value(QStringLiteral("uris")).toArray())
            uris.append(uri.toString());
        model->setUris(uris);
        const int ttl = object.value(QStringLiteral("ttl")).toInt(0);
        model->setTtl(ttl);
        // Counted from the arrival of the answer on the local clock in UTC, the same clock
        // requestIfExpired compares with. A missing or non-numeric ttl counts as 0.
        model->setExpiry(QDateTime::currentDateTimeUtc().addSecs(ttl));
        // An answer without servers is no better than no answer.
        if (error.error == QJsonParseError::NoError && document.isObject() && !model->toIceServers().servers.empty())
            answer = model;
        else
            qWarning() << Q_FUNC_INFO << "The credentials answer holds no servers";
    }

    // A failed request leaves m_model as it was, so an outdated answer may stay there; the expiry
    // check keeps it from being handed out.
    if (answer) {
        m_model = answer;
        Q_EMIT stunTurnServerReady(m_model->toIceServers(), true);
    } else {
        Q_EMIT stunTurnServerReady(fallbackModel()->toIceServers(), false);
    }
    reply->deleteLater();
}

} // namespace stunturn
} // namespace nuvel

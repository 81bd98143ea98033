#pragma once

#include "rtc/iceservers.h"

#include <QObject>
#include <QString>

#include <memory>

class QNetworkReply;

namespace nuvel {
namespace stunturn {

class StunTurnModel;

// Fetches time-limited STUN and TURN credentials from the credentials service
// with a signed request, keeps the answer until it expires, and hands the
// servers over as ICE servers; without an answer, a single STUN server.
// GUI thread only.
class StunTurnManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRequestTimeoutMs = 5000;
    static constexpr int kRandomLength = 20;

    explicit StunTurnManager(QObject* parent = nullptr);
    // Releases its HTTP client, which drops a pending request.
    ~StunTurnManager() override;

    // The cached servers at once while they are valid, else a new request.
    void requestIfExpired();

    // A fresh text of lower-case letters a to z.
    static QString randomText();
    // Base64 of HMAC-SHA1 over text, keyed with the Latin-1 bytes of key.
    static QByteArray signature(const QString& text, const QString& key);

Q_SIGNALS:
    void stunTurnServerReady(qvrtc::IceServers stunTurn, bool withSuccess = true);

private:
    void sendRequest();
    void onStunTurnRequestFinished(QNetworkReply* reply);
    std::shared_ptr<StunTurnModel> fallbackModel() const;

    const QString m_url;
    std::shared_ptr<StunTurnModel> m_model;
};

} // namespace stunturn
} // namespace nuvel

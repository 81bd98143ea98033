#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QString>

class QNetworkReply;

namespace nuvel {
namespace credentials {

// A cloud user's details from an accepted token; all empty when the token was refused.
struct UserInfo
{
    QString email;
    QString name;
    QString avatarUrl;
    QString userId;

    bool isEmpty() const { return email.isEmpty() && name.isEmpty() && avatarUrl.isEmpty() && userId.isEmpty(); }
};

// A cloud user's session: the user's details and the token they came from.
struct SessionInfo
{
    QString email;
    QString name;
    QString avatarUrl;
    QString userId;
    QString token;
};

// Checks cloud user tokens (HMAC-SHA512 JSON Web Tokens of the cloud
// authentication service) and activates an accepted user's session there.
// libjwt checks the signature only; the algorithm is pinned to HS512 and the
// claims are checked here, because libjwt accepts any HMAC algorithm under the
// key and knows nothing of issuers and times. Tokens are never logged.
// GUI thread only.
class CredentialsManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int kActivationTimeoutMs = 10000;
    // Size of the HMAC-SHA512 key the tokens are signed with.
    static constexpr int kKeyBytes = 64;

    // Reads the authentication host, the verification key and the issuer once.
    explicit CredentialsManager(QObject* parent = nullptr);
    // Releases its HTTP client, which abandons a pending activation.
    ~CredentialsManager() override;

    // The user's details when the token is accepted, else an empty record.
    UserInfo parseUserInfo(const QString& token) const;
    // True when the activation request was sent; the outcome comes as a signal.
    bool activateUser(const QString& token);

Q_SIGNALS:
    void activateUserFinished();
    void activateUserError(int code);
    // Declared for session creation and user-information requests, which this
    // receiver never makes; nothing emits them.
    void createSessionFinished(nuvel::credentials::SessionInfo session);
    void createSessionError(int code);
    void getUserInfoFinished(nuvel::credentials::UserInfo userInfo);
    void getUserInfoError(int code);

private:
    void onActivateUserFinished(QNetworkReply* reply);

    const QString m_authHost;
    // Empty when the configured key is not 64 bytes: every token is then refused.
    QByteArray m_key;
    const QString m_issuer;
};

} // namespace credentials
} // namespace nuvel

Q_DECLARE_METATYPE(nuvel::credentials::UserInfo)
Q_DECLARE_METATYPE(nuvel::credentials::SessionInfo)

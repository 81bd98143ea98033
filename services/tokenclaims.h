#pragma once

#include <QJsonObject>
#include <QString>

namespace nuvel {
namespace credentials {

// Whether a cloud user token's claims let it in: "iss" must equal the issuer
// the receiver shares with the cloud authentication service (an empty issuer
// lets nothing in); "exp", when present, must lie after now, "nbf" and "iat",
// when present, not after now; no leeway. A time claim that is not a number
// refuses the token.
class TokenClaims
{
public:
    struct Verdict
    {
        bool accepted = false;
        // Refused for "exp" alone; the caller logs the token's dates then.
        bool expired = false;
        QString error;
    };

    static Verdict check(const QJsonObject& payload, const QString& issuer, qint64 nowSeconds);
};

} // namespace credentials
} // namespace nuvel

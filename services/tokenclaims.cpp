/*
 * Judges the claims of a token payload against an issuer and a given time. The checks run in a
 * fixed order and the first failure decides the verdict: an expired token from a wrong issuer is
 * refused for the issuer and not marked expired.
 */
#include "services/tokenclaims.h"

#include <QJsonValue>

namespace nuvel {
namespace credentials {

namespace {

TokenClaims::Verdict refused(const QString& error, bool expired = false)
{
    return {false, expired, error};
}

} // namespace

TokenClaims::Verdict TokenClaims::check(const QJsonObject& payload, const QString& issuer, qint64 nowSeconds)
{
    if (issuer.isEmpty())
        return refused(QStringLiteral("no token issuer is configured"));
    const QJsonValue iss = payload.value(QLatin1String("iss"));
    if (!iss.isString())
        return refused(QStringLiteral("claim iss is missing"));
    if (iss.toString() != issuer)
        return refused(QStringLiteral("claim iss does not match the expected issuer"));

    // Types are checked before any time is compared, because the comparisons below skip a value
    // that is not a number: without this loop an exp sent as the text "1000" would count as absent
    // and never expire.
    for (const char* claim : {"exp", "nbf", "iat"}) {
        const QJsonValue value = payload.value(QLatin1String(claim));
        if (!value.isUndefined() && !value.isDouble())
            return refused(QStringLiteral("claim %1 is not a number").arg(QLatin1String(claim)));
    }
    const QJsonValue exp = payload.value(QLatin1String("exp"));
    // The boundary second counts as expired: with nowSeconds 1000, exp 1000 is refused and 1001
    // passes, whereas nbf and iat of 1000 are accepted below.
    if (exp.isDouble() && !(exp.toDouble() > double(nowSeconds)))
        return refused(QStringLiteral("token expired"), true);
    const QJsonValue nbf = payload.value(QLatin1String("nbf"));
    if (nbf.isDouble() && nbf.toDouble() > double(nowSeconds))
        return refused(QStringLiteral("token not valid yet"));
    const QJsonValue iat = payload.value(QLatin1String("iat"));
    if (iat.isDouble() && iat.toDouble() > double(nowSeconds))
        return refused(QStringLiteral("token issued in the future"));
    return {true, false, QString()};
}

} // namespace credentials
} // namespace nuvel

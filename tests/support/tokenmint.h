#pragma once
// Cloud user tokens minted by PyJWT under Debian's interpreter
// (tests/peers/mint_token.py), independently of the receiver's libjwt.

#include "tests/app/testtools.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// alg: "HS512", "HS256" or "none".
inline QString mintToken(const QString& alg, const QJsonObject& payload, const QByteArray& key)
{
    return QString::fromLatin1(
        testing_tools::runTool(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/mint_token.py"), alg,
                                QString::fromLatin1(key.toBase64()),
                                QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact))})
            .trimmed());
}

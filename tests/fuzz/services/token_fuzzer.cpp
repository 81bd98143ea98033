// Cloud user tokens from clients: the whole check under a fixed key and
// issuer (the corpus holds tokens signed with that key), and the claim check
// on the bytes read as a JSON payload.
#include "services/credentialsmanager.h"
#include "services/tokenclaims.h"

#include "../fuzzjson.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QByteArray key = QByteArray("0123456789abcdef").repeated(4);
    const QJsonDocument json = fuzzJson(data, size);
    nuvel::credentials::TokenClaims::check(json.object(), QStringLiteral("fuzz.issuer"), 1800000000);
    const QString token = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    nuvel::credentials::CredentialsManager::parseUserInfo(token, key, QStringLiteral("fuzz.issuer"));
    return 0;
}

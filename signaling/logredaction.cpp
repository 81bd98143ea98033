/*
 * Prepares JSON for log lines by walking it recursively and masking values by the name of their
 * key; logText runs this on a whole message before writing it out.
 */
#include "signaling/logredaction.h"

#include "signaling/signalingvocabulary.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace nuvel::signaling {

namespace {

bool isSecretKey(const QString& key)
{
    static const char* const secrets[] = {Key::Pin, Key::Token, Key::Password, Key::XmppPassword, Key::XmppProxyPassword,
                                          Key::LockSettingsCode, Key::TeacherCredentials, Key::Code};
    for (const char* secret : secrets) {
        // The match is exact and case-sensitive.
        if (key == QLatin1String(secret))
            return true;
    }
    return false;
}

} // namespace

QJsonValue redactedSecrets(const QJsonValue& value)
{
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& item : value.toArray())
            array.append(redactedSecrets(item));
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    // A secret key masks its whole value, even an object or array, without descending. A bare
    // string in an array has no key, so it stays unless a key above it is secret.
    for (auto it = object.begin(); it != object.end(); ++it)
        it.value() = isSecretKey(it.key()) ? QJsonValue(QStringLiteral("****")) : redactedSecrets(it.value());
    return object;
}

QString logText(const QJsonObject& message)
{
    return QString::fromUtf8(QJsonDocument(redactedSecrets(message).toObject()).toJson(QJsonDocument::Compact));
}

} // namespace nuvel::signaling

#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace nuvel::signaling {

// A copy of the value in which every secret (PIN, tokens, passwords, the lock
// code, teacher credentials, the pairing code), at any depth, is replaced by "****".
QJsonValue redactedSecrets(const QJsonValue& value);
// The message as compact JSON for a log line, secrets redacted.
QString logText(const QJsonObject& message);

} // namespace nuvel::signaling

#pragma once

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

namespace nuvel::signaling {

// A text field of a received message; absent or of another JSON type reads empty.
inline QString textField(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key)).toString();
}

} // namespace nuvel::signaling

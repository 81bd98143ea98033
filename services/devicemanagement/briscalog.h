#pragma once

#include <QJsonObject>

namespace nuvel::devicemanagement {

// The "!!!." debug line of a device-management call: the function and its
// arguments, with every secret (passwords, the lock code, the pairing code)
// masked, so these lines can go wherever the log goes.
void logCall(const char* function, const QJsonObject& arguments);

} // namespace nuvel::devicemanagement

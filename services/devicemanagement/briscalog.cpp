/*
 * Writes one debug line with the function's name and its arguments as signaling::logText renders
 * them.
 */
#include "services/devicemanagement/briscalog.h"

#include "signaling/logredaction.h"

#include <QDebug>

namespace nuvel::devicemanagement {

void logCall(const char* function, const QJsonObject& arguments)
{
    qDebug().noquote() << "!!!." << function << signaling::logText(arguments);
}

} // namespace nuvel::devicemanagement

#include "qmltypes.h"

#include "app/appconfigurationmanager.h"
#include "app/settingsmanager.h"

#include <QtQml>

namespace nuvel {

void registerQmlTypes()
{
    // Types join this table as their classes arrive, keeping the start-up order.
    qmlRegisterUncreatableType<SettingsManager>("Nuvel", 1, 0, "SettingsManager",
                                                QStringLiteral("SettingsManager is owned by Receiver"));
    qmlRegisterUncreatableType<AppConfigurationManager>("Nuvel", 1, 0, "AppConfigurationManager",
                                                        QStringLiteral("AppConfigurationManager is owned by Receiver"));
}

} // namespace nuvel

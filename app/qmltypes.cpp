#include "qmltypes.h"

#include "app/inputmethodeventmanager.h"
#include "app/settingslockcontroller.h"
#include "app/utils.h"

#include <QtQml>

namespace nuvel {

void registerQmlTypes()
{
    // Types join this table as their classes arrive, keeping the start-up order.
    qmlRegisterSingletonType<Utils>("Screen", 1, 0, "Utils",
                                    [](QQmlEngine* engine, QJSEngine*) -> QObject* { return new Utils(engine); });
    qmlRegisterUncreatableType<SettingsLockController>("Nuvel", 1, 0, "SettingsLockController",
                                                       QStringLiteral("SettingsLockController is owned by Receiver"));
    qmlRegisterType<InputMethodEventManager>("Input", 1, 0, "InputMethodEventManager");
}

} // namespace nuvel

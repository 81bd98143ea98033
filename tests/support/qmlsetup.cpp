#include "qmlsetup.h"

#include "app/core/utils.h"
#include "app/inputmethodeventmanager.h"
#include "app/qmltypes.h"
#include "app/system/systemmanager.h"
#include "meeting/session.h"
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"
#include "platform/mediaflux/mediaflux.h"
#include "platform/mediaflux/qvqtsurfaceitem.h"
#include "testtools.h"
#include "whiteboard/whiteboardcanvas.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml>

namespace qml_test {

void registerRealTypes(const QList<QPair<QString, QString>>& configuration)
{
    // The root object's singletons keep their files here and reach only closed loopback ports.
    static QTemporaryDir base;
    qputenv("LUMARO_SETTINGS_DIR", base.filePath(QStringLiteral("settings")).toLocal8Bit());
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    QList<QPair<QString, QString>> values = {{QStringLiteral("netcheck/url"), closed + QStringLiteral("/check.txt")},
                                             {QStringLiteral("rest/updatehost"), closed},
                                             {QStringLiteral("rest/stunturnhost"), closed}};
    testing_tools::setUpConfiguration(base.path(), values + configuration);
    // As in the program: the system singleton on the GUI thread before the signalling
    // thread asks for it, and the media library before its surface item registers.
    nuvel::SystemManager::instance();
    mediaflux::initialize();
    nuvel::registerQmlTypes();
}

void registerMockTypes()
{
    qmlRegisterSingletonType<nuvel::Utils>("Screen", 1, 0, "Utils", [](QQmlEngine* engine, QJSEngine*) -> QObject* {
        return new nuvel::Utils(engine);
    });
    qmlRegisterType<nuvel::InputMethodEventManager>("Input", 1, 0, "InputMethodEventManager");
    mediaflux::initialize();
    qmlRegisterType<mediaflux::QVQTSurfaceItem>("Mediaflux", 1, 0, "QVQTSurfaceItem");
    // The real session core, which the mocks hold where the views list attendees.
    const QString made = QStringLiteral("made by the test fixture");
    qmlRegisterUncreatableType<nuvel::Session>("NuvelReal", 1, 0, "Session", made);
    qmlRegisterUncreatableType<nuvel::SessionsModel>("NuvelReal", 1, 0, "SessionsModel", made);
    qmlRegisterUncreatableType<nuvel::SessionsFilterProxyModel>("NuvelReal", 1, 0, "SessionsFilterProxyModel", made);
    qmlRegisterUncreatableType<nuvel::splitview::SplitViewManager>("NuvelReal", 1, 0, "SplitViewManager", made);
    // The real canvas: the views draw on it in both runs.
    qmlRegisterType<WhiteboardCanvas>("Nuvel", 1, 0, "Whiteboard");
}

void addMockImports(QQmlEngine* engine)
{
    engine->addImportPath(QStringLiteral(LUMARO_SOURCE_DIR "/tests/qml/mocks"));
}

} // namespace qml_test

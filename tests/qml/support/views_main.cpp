// One Quick Test runner, built twice: on the program's real types and real
// root object, or (LUMARO_QML_MOCKS) on the mock "Nuvel" module.
#include "gldriver.h"
#include "qmlsetup.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>
#include <QtWebView>

class Setup : public QObject {
    Q_OBJECT

public:
    // Made before the runner makes the application object, which is when the
    // web view, as in the program, has to start.
    Setup()
    {
        QtWebView::initialize();
        testing_tools::keepGlDriverMapped();
    }

public Q_SLOTS:
    void applicationAvailable()
    {
#ifdef LUMARO_QML_MOCKS
        qml_test::registerMockTypes();
#else
        qml_test::registerRealTypes();
#endif
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
#ifdef LUMARO_QML_MOCKS
        qml_test::addMockImports(engine);
#else
        Q_UNUSED(engine)
#endif
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_views, Setup)

#include "views_main.moc"

// One Quick Test runner, built twice: on the program's real types and real
// root object, or (LUMARO_QML_MOCKS) on the mock "Nuvel" module. QML reaches
// the run's `fixture`.
#include "gldriver.h"
#include "qmlsetup.h"

#include <QDesktopServices>
#include <QDir>
#include <QObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <QtWebView>

class Fixture : public QObject {
    Q_OBJECT

public:
    explicit Fixture(QQmlEngine* engine)
        : QObject(engine)
        , engine(engine)
    {
    }
    ~Fixture() override
    {
        for (const QString& scheme : std::as_const(schemes))
            QDesktopServices::unsetUrlHandler(scheme);
    }

    // What a change of language does to the views: every binding again.
    Q_INVOKABLE void retranslate() { engine->retranslate(); }

    // Links the views hand to the system, caught here for these schemes.
    Q_INVOKABLE void catchLinks(const QStringList& schemes)
    {
        for (const QString& scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, this, "open");
        this->schemes += schemes;
    }
    Q_INVOKABLE QStringList openedLinks() const { return opened; }

    // The files a folder holds, by name.
    Q_INVOKABLE QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }

private:
    QQmlEngine* engine;
    QStringList schemes;
    QStringList opened;
};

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
#endif
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_views, Setup)

#include "views_main.moc"

// Qt Quick Test program: QML reaches the analytics manager as the singleton
// "Analytics", and what it reports arrives at the local collector.
#include "app/qmltypes.h"
#include "tests/support/gldriver.h"
#include "platform/mediaflux/mediaflux.h"
#include "testtools.h"
#include "tests/libs/analytics/testsupport.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

// The ids of the events the collector accepted, for QML to poll.
class CollectorView : public QObject
{
    Q_OBJECT
public:
    // The collector is borrowed, not owned, and must outlive this view.
    explicit CollectorView(const analytics_test::Collector* collector, QObject* parent = nullptr)
        : QObject(parent)
        , m_collector(collector)
    {
    }
    Q_INVOKABLE QStringList eventIds() const
    {
        QStringList ids;
        // The id sits in the inner data object; the outer one wraps it together with its schema.
        for (const auto& event : m_collector->acceptedEvents())
            ids << QString::fromStdString(event["ue"]["data"]["data"]["id"].get<std::string>());
        return ids;
    }

private:
    const analytics_test::Collector* m_collector;
};

// Qt Quick Test calls these slots by name: first applicationAvailable, once the application object
// exists, then qmlEngineAvailable for an engine before its QML is loaded.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // The folders are redirected before anything below can look up a path, so the run stays
        // inside the temporary directory.
        qputenv("HOME", m_base.filePath(QStringLiteral("home")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", m_base.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_base.filePath(QStringLiteral("config")).toLocal8Bit());
        testing_tools::setUpConfiguration(
            m_base.filePath(QStringLiteral("system")),
            {{QStringLiteral("analytics/collector"), QString::fromStdString(m_collector.url())}});
        testing_tools::keepGlDriverMapped();
        mediaflux::initialize();
        nuvel::registerQmlTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        // The engine owns the view, which therefore goes away with it, while the collector lives
        // on in this object for the next engine.
        engine->rootContext()->setContextProperty(QStringLiteral("collector"), new CollectorView(&m_collector, engine));
    }

private:
    QTemporaryDir m_base;
    analytics_test::Collector m_collector;
};

QUICK_TEST_MAIN_WITH_SETUP(analytics_qml, Setup)

#include "analytics_qml_main.moc"

// Quick Test runner of the shared singletons, once per edition: the program's
// real types over a configuration file of the edition named by LUMARO_EDITION
// (lumaro, vanilla, kelm or tarvo). QML reaches the run's `fixture`: the
// edition's name, real sessions added to the real meeting, and the test-only
// pseudo language.
#include "gldriver.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "qmlsetup.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTranslator>
#include <QtQuickTest>

namespace {

QList<QPair<QString, QString>> editionConfiguration(const QString& edition)
{
    // An XMPP host without an environment marker: the production environment.
    QList<QPair<QString, QString>> values = {{QStringLiteral("xmpp/host"), QStringLiteral("127.0.0.1")}};
    if (edition == QLatin1String("lumaro"))
        values.append({QStringLiteral("app/release"), QStringLiteral("lumaro")});
    else if (edition == QLatin1String("kelm"))
        values.append({QStringLiteral("app/flavour"), QStringLiteral("Vizedir")});
    else if (edition == QLatin1String("tarvo"))
        values.append({QStringLiteral("app/flavour"), QStringLiteral("Tarvo")});
    return values;
}

} // namespace

class Fixture : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString edition READ edition CONSTANT)

public:
    explicit Fixture(QQmlEngine* engine)
        : QObject(engine)
        , engine(engine)
    {
    }
    ~Fixture() override { QCoreApplication::removeTranslator(&pseudo); }

    QString edition() const { return qEnvironmentVariable("LUMARO_EDITION"); }

    // A client of the meeting with the given teacher status; the meeting's model owns it.
    Q_INVOKABLE void addSession(const QString& uid, int teacherStatus)
    {
        auto* session = new nuvel::Session(QJsonObject{{"uid", uid}, {"name", uid}, {"deviceType", "desktop"},
                                                       {"deviceOS", "linux"}, {"webSocket", true}});
        session->setTeacherStatus(teacherStatus);
        nuvel::Meeting::instance()->sessions()->addSession(session);
    }

    Q_INVOKABLE bool usePseudoLanguage(bool use)
    {
        QCoreApplication::removeTranslator(&pseudo);
        const bool done = !use || (pseudo.load(QStringLiteral(":/pseudo/receiverbase_pseudo.qm"))
                                   && QCoreApplication::installTranslator(&pseudo));
        engine->retranslate();
        return done;
    }

private:
    QQmlEngine* engine;
    QTranslator pseudo;
};

class Setup : public QObject
{
    Q_OBJECT

public:
    Setup() { testing_tools::keepGlDriverMapped(); }

public Q_SLOTS:
    void applicationAvailable()
    {
        qml_test::registerRealTypes(editionConfiguration(qEnvironmentVariable("LUMARO_EDITION")));
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_singletons, Setup)

#include "singletons_main.moc"

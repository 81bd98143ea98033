// Qt Quick Test program: QML reads a session, the receiver's own session, the
// sessions model and split view through the program's own registrations.
#include "app/qmltypes.h"
#include "meeting/kinds/receiversession.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "meeting/splitviewmanager.h"
#include "platform/mediaflux/mediaflux.h"

#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>

// Drives the C++ side of the session so QML sees its change signals.
class SessionDriver : public QObject
{
    Q_OBJECT
public:
    explicit SessionDriver(nuvel::Session* session, QObject* parent = nullptr)
        : QObject(parent)
        , m_session(session)
    {
    }
    // QML calls these methods, and each goes through the session's ordinary setter, so bindings
    // are updated by the same signals as in the program.
    Q_INVOKABLE void connectSession() { m_session->setStatus(nuvel::Session::SessionConnected); }
    Q_INVOKABLE void rename(const QString& name) { m_session->setName(name); }
    Q_INVOKABLE void resize(int width, int height) { m_session->setSize(QSize(width, height)); }
    Q_INVOKABLE void makeTeacher() { m_session->setTeacherStatus(nuvel::Session::TeacherStatusActive); }

private:
    // Not owned and not checked for null: the session must outlive every call made through the
    // driver.
    nuvel::Session* m_session;
};

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    // Qt Quick Test finds this slot and the next by name, so neither may be renamed. Types are
    // registered here, before any QML that imports them is loaded.
    void applicationAvailable()
    {
        mediaflux::initialize();
        nuvel::registerQmlTypes();
    }

    // Builds a fresh set of objects for the engine it is given, before the test's QML is loaded
    // into it.
    void qmlEngineAvailable(QQmlEngine* engine)
    {
        auto* model = new nuvel::SessionsModel(engine);
        auto* session = new nuvel::Session(QJsonObject{{"uid", "client-1"},
                                                       {"name", "Ana"},
                                                       {"deviceType", "desktop"},
                                                       {"deviceOS", "linux"},
                                                       {"webSocket", true},
                                                       {"width", 1280},
                                                       {"height", 720}});
        model->addSession(session);
        // The receiver's session goes in through its own setter, not addSession, so QML can read
        // both kinds from one model.
        model->setLocalSession(new nuvel::ReceiverSession(engine));
        auto* splitView = new nuvel::splitview::SplitViewManager(model, engine);
        engine->rootContext()->setContextProperty("session", session);
        engine->rootContext()->setContextProperty("sessions", model);
        engine->rootContext()->setContextProperty("splitView", splitView);
        // The driver wraps the same object that QML knows as session, so a call such as resize
        // shows up in bindings on session.
        engine->rootContext()->setContextProperty("driver", new SessionDriver(session, engine));
    }
};

// The macro supplies main and creates Setup. The moc include below is needed because the Q_OBJECT
// classes are defined in a source file.
QUICK_TEST_MAIN_WITH_SETUP(session_qml, Setup)

#include "session_qml_main.moc"

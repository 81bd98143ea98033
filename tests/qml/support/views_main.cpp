// One Quick Test runner, built twice: on the program's real types and real
// root object, or (LUMARO_QML_MOCKS) on the mock "Nuvel" module. QML reaches
// the run's `fixture`. On the real types the receiver's camera is the test
// pattern camera, through the engine's own capture module.
#include "gldriver.h"
#include "qmlsetup.h"

#ifndef LUMARO_QML_MOCKS
#include "app/core/appenvironment.h"
#include "app/core/settingsmanager.h"
#include "app/system/localcamera.h"
#include "logcapture.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "rtc/qvrtc.h"
#include "rtc/videosource.h"
#include "rtc/webrtccore.h"
#include "tests/rtc/testcamera.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTranslator>
#include <QWindow>
#endif

#ifdef LUMARO_QML_MOCKS
#include "meeting/session.h"
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#endif

#include <QDesktopServices>
#include <QDir>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <QtWebView>

#include <memory>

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
#ifndef LUMARO_QML_MOCKS
        QCoreApplication::removeTranslator(&pseudo);
        if (engineStarted) {
            nuvel::LocalCamera::instance()->stopCamera();
            qvrtc::QVRtc::instance()->deinit();
        }
#endif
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

    // The admission limit the run configured, or 0 for the default.
    Q_INVOKABLE int configuredMaxUsers() const { return qEnvironmentVariableIntValue("LUMARO_TEST_MAXUSERS"); }

    // The files a folder holds, by name.
    Q_INVOKABLE QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

#ifndef LUMARO_QML_MOCKS
    // The receiver's camera: the engine starts once, on the test camera; pictures
    // reaching the camera's video source are counted from then on.
    Q_INVOKABLE void startCamera()
    {
        if (engineStarted)
            return;
        engineStarted = true;
        qvrtc::WebRTCCore::instance()->setCameraSourceFactory(qvrtc::testCameraFactory());
        qvrtc::QVRtc::instance()->init();
        connect(nuvel::LocalCamera::instance()->videoSource(), &qvrtc::VideoSource::frameStats, this,
                [this] { ++frames; });
    }
    Q_INVOKABLE int cameraFrames() const { return frames; }

    // The stored settings and the settings lock's file, as they stand on disk.
    Q_INVOKABLE QString storedSettings() const
    {
        QString text;
        for (const QString& path :
             {nuvel::SettingsManager::instance()->fileName(),
              nuvel::AppEnvironment::instance()->dataFolder().filePath(QStringLiteral("mp"))}) {
            QFile file(path);
            text += path + QLatin1Char('\n');
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLatin1(file.readAll().toBase64());
            text += QLatin1Char('\n');
        }
        return text;
    }

    // The characters of text that no installed font covers, as fontconfig sees them.
    Q_INVOKABLE QStringList uncoveredCharacters(const QString& text) const
    {
        QStringList uncovered;
        const QVector<uint> codes = text.toUcs4();
        for (uint code : codes) {
            const QString character = QString::fromUcs4(&code, 1);
            if (uncovered.contains(character) || code == ' ')
                continue;
            QProcess list;
            list.start(QStringLiteral("fc-list"), {QStringLiteral(":charset=%1").arg(code, 0, 16), QStringLiteral("family")});
            list.waitForFinished(30000);
            if (list.exitCode() != 0 || list.readAllStandardOutput().trimmed().isEmpty())
                uncovered << character;
        }
        return uncovered;
    }

    // Log lines since the last mark holding text. The capture starts at the
    // first mark, once the test log has put its own handler in place.
    Q_INVOKABLE void markLog()
    {
        if (log)
            log->clear();
        else
            log = std::make_unique<LogCapture>();
    }
    Q_INVOKABLE int logCount(const QString& text) const { return log ? log->count(text) : 0; }

    // A client of the real meeting; the meeting's model owns it.
    Q_INVOKABLE void addSession(const QString& uid)
    {
        nuvel::Meeting::instance()->sessions()->addSession(new nuvel::Session(QJsonObject{
            {"uid", uid}, {"name", uid}, {"deviceType", "desktop"}, {"deviceOS", "linux"}, {"webSocket", true}}));
    }

    // A window's native id, and what an X tool prints for it (xwininfo, xdotool).
    Q_INVOKABLE QString windowId(QWindow* window) const
    {
        return window ? QString::number(window->winId()) : QString();
    }
    Q_INVOKABLE QString runTool(const QString& program, const QStringList& arguments) const
    {
        QProcess tool;
        tool.start(program, arguments);
        if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
            qWarning() << program << arguments << "failed:" << tool.readAllStandardError();
        return QString::fromLocal8Bit(tool.readAllStandardOutput());
    }

    // The test-only pseudo language under the program's own translation, which
    // passes on the texts its unfinished languages lack. Nothing is retranslated here.
    Q_INVOKABLE bool usePseudoLanguage(bool use)
    {
        QCoreApplication::removeTranslator(&pseudo);
        return !use || (pseudo.load(QStringLiteral(":/pseudo/receiverbase_pseudo.qm"))
                        && QCoreApplication::installTranslator(&pseudo));
    }
#endif

#ifdef LUMARO_QML_MOCKS
    // Real sessions in a real model and filter, for the mock meeting to list.
    // A fresh pair for every test; the views of the last test are gone by then.
    // The fixture owns them (a parent keeps QML's collector off them).
    Q_INVOKABLE QObject* resetSessions()
    {
        if (filtered)
            filtered->deleteLater();
        if (model)
            model->deleteLater();
        model = new nuvel::SessionsModel(this);
        filtered = new nuvel::SessionsFilterProxyModel(this);
        filtered->setSourceModel(model);
        return filtered;
    }
    Q_INVOKABLE QObject* addSession(const QString& uid, const QString& name, int status, int teacherStatus = 0)
    {
        auto* session = new nuvel::Session;
        session->setUid(uid);
        session->setName(name);
        model->addSession(session);
        session->setTeacherStatus(teacherStatus);
        session->setStatus(static_cast<nuvel::Session::SessionStatus>(status));
        return session;
    }
    Q_INVOKABLE QObject* session(const QString& uid) const { return model ? model->sessionByUid(uid) : nullptr; }
    Q_INVOKABLE void setStatus(const QString& uid, int status)
    {
        if (auto* found = model->sessionByUid(uid))
            found->setStatus(static_cast<nuvel::Session::SessionStatus>(status));
    }
    Q_INVOKABLE void setTeacherStatus(const QString& uid, int teacherStatus)
    {
        if (auto* found = model->sessionByUid(uid))
            found->setTeacherStatus(teacherStatus);
    }
    Q_INVOKABLE void setSplitView(const QString& uid, bool splitView)
    {
        if (auto* found = model->sessionByUid(uid))
            found->setSplitView(splitView);
    }
    Q_INVOKABLE void sortByName(bool sort) { filtered->setSortByName(sort); }
#endif

public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toString(); }

private:
#ifndef LUMARO_QML_MOCKS
    std::unique_ptr<LogCapture> log;
    bool engineStarted = false;
    int frames = 0;
    QTranslator pseudo;
#endif
#ifdef LUMARO_QML_MOCKS
    QPointer<nuvel::SessionsModel> model;
    QPointer<nuvel::SessionsFilterProxyModel> filtered;
#endif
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
        // A run with another admission limit names it here.
        const QString maxUsers = qEnvironmentVariable("LUMARO_TEST_MAXUSERS");
        if (maxUsers.isEmpty())
            qml_test::registerRealTypes();
        else
            qml_test::registerRealTypes({{QStringLiteral("meeting/maxusers"), maxUsers}});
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

// One Quick Test runner, built twice: on the program's real types and real
// root object, or (LUMARO_QML_MOCKS) on the mock "Nuvel" module. QML reaches
// the run's `fixture`. On the real types the receiver's camera is the test
// pattern camera, through the engine's own capture module.
#include "gldriver.h"
#include "logcapture.h"
#include "testtools.h"
#include "meeting/session.h"
#include "platform/mediaflux/qtvideosource.h"
#include "platform/mediaflux/videoframe.h"
#include "qmlsetup.h"
#include "whiteboard/ishape.h"
#include "whiteboard/whiteboardcanvas.h"
#include "whiteboard/whiteboardmanager.h"

#include "app/core/appenvironment.h"
#include "app/receiver.h"
#include "app/webprofileguard.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/sessionsmodel.h"

#ifndef LUMARO_QML_MOCKS
#include "app/core/settingsmanager.h"
#include "app/system/localcamera.h"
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

#ifndef LUMARO_QML_MOCKS
#include "gridfixture.h"
#endif
#ifdef LUMARO_WEB_PEER
#include "services/proxy.h"
#include "squidproxy.h"

#include <QSignalSpy>
#endif
#ifdef LUMARO_QML_MOCKS
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#endif

#include <QDesktopServices>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QProcess>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWebEngineProfile>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>
#include <QtQuickTest>
#include <QtWebEngine>

#include <memory>
// A real session whose screen is a real video source that the test feeds,
// and which writes down the input that back control sends it.
class ScreenSession : public nuvel::Session {
    Q_OBJECT

public:
    ScreenSession(const QJsonObject& node, QObject* parent)
        : nuvel::Session(node, parent)
        , screen(new mediaflux::QTVideoSource(this))
    {
        m_sources.insert(QStringLiteral("screen"), screen);
    }

    // One solid frame of that size and rotation.
    Q_INVOKABLE void feed(int width, int height, int rotation)
    {
        const int stride = width;
        std::vector<uint8_t> block(mediaflux::frameBufferSize(mediaflux::COLOR_FORMAT_I420, stride, height), 0x80);
        auto frame = std::make_shared<mediaflux::VideoDataFrame>(block.data(), width, stride, height,
                                                                 mediaflux::COLOR_FORMAT_I420, 0, true);
        frame->rotation = rotation;
        screen->setFrame(frame);
    }
    Q_INVOKABLE void resize(int width, int height) { setSize(QSize(width, height)); }
    Q_INVOKABLE void setStats(const QString& screenStats, const QString& audioStats)
    {
        setScreenStats(screenStats);
        setAudioloopbackStats(audioStats);
    }

    Q_INVOKABLE QStringList inputCalls() const { return calls; }
    Q_INVOKABLE void clearInputCalls() { calls.clear(); }

    Q_INVOKABLE void sendMouseEvent(bool accepted, int button, int buttons, int modifiers, bool wasHeld, int x, int y)
    {
        calls << QStringLiteral("mouse %1 %2 %3 %4 %5 %6 %7").arg(word(accepted)).arg(button).arg(buttons)
                     .arg(modifiers).arg(word(wasHeld)).arg(x).arg(y);
    }
    Q_INVOKABLE void sendWheelEvent(bool accepted, QPoint angleDelta, int buttons, int modifiers, QPoint pixelDelta,
                                    int x, int y)
    {
        calls << QStringLiteral("wheel %1 %2,%3 %4 %5 %6,%7 %8 %9").arg(word(accepted)).arg(angleDelta.x())
                     .arg(angleDelta.y()).arg(buttons).arg(modifiers).arg(pixelDelta.x()).arg(pixelDelta.y())
                     .arg(x).arg(y);
    }
    Q_INVOKABLE void sendKeyboardPressEvent(QString key, uint modifiers, bool isUnicode)
    {
        calls << QStringLiteral("textPress %1 %2 %3").arg(key).arg(modifiers).arg(word(isUnicode));
    }
    Q_INVOKABLE void sendKeyboardReleaseEvent(QString key, uint modifiers, bool isUnicode)
    {
        calls << QStringLiteral("textRelease %1 %2 %3").arg(key).arg(modifiers).arg(word(isUnicode));
    }
    Q_INVOKABLE void sendKeyboardTextEvent(QString key) { calls << QStringLiteral("text %1").arg(key); }
    Q_INVOKABLE void sendQtKeyboardPressEvent(int key, uint modifiers)
    {
        calls << QStringLiteral("keyPress %1 %2").arg(key).arg(modifiers);
    }
    Q_INVOKABLE void sendQtKeyboardReleaseEvent(int key, uint modifiers)
    {
        calls << QStringLiteral("keyRelease %1 %2").arg(key).arg(modifiers);
    }

private:
    static QString word(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

    mediaflux::QTVideoSource* screen;
    QStringList calls;
};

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
#ifdef LUMARO_WEB_PEER
        for (QProcess* process : {&webPeer, &dns}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
#endif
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

    // A session made from a client's node ("uid", "name", "deviceType",
    // "webSocket", "width", "height", ...), owned by the fixture until dropped.
    Q_INVOKABLE QObject* makeSession(const QVariantMap& node)
    {
        return new ScreenSession(QJsonObject::fromVariantMap(node), this);
    }
    Q_INVOKABLE void dropSession(QObject* session)
    {
        if (auto* made = qobject_cast<ScreenSession*>(session))
            delete made;
    }

    // How many shapes a session's board holds.
    Q_INVOKABLE int boardShapes(QObject* session) const
    {
        auto* owner = qobject_cast<nuvel::Session*>(session);
        return owner ? owner->whiteBoardManager()->shapes().size() : -1;
    }

    // The line colour of every shape a canvas completes from now on.
    Q_INVOKABLE void watchShapes(QObject* canvas)
    {
        completedColors.clear();
        if (auto* board = qobject_cast<WhiteboardCanvas*>(canvas))
            connect(board, &WhiteboardCanvas::itemCompleted, this, [this](IShape* shape) {
                if (shape)
                    completedColors << shape->lineColor().name();
            });
    }
    Q_INVOKABLE QStringList completedShapeColors() const { return completedColors; }

    // A key as the window system hands it to a window.
    Q_INVOKABLE void key(QObject* window, bool press, int key, int modifiers, const QString& text,
                         bool autoRepeat = false)
    {
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), text,
                        autoRepeat);
        QCoreApplication::sendEvent(window, &event);
    }

    // What an input method hands an item when it commits text.
    Q_INVOKABLE void commitText(QObject* item, const QString& text)
    {
        QInputMethodEvent event;
        event.setCommitString(text);
        QCoreApplication::sendEvent(item, &event);
    }

    // The files a folder holds, by name.
    Q_INVOKABLE QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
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

    // A private folder of the run, and a file of size bytes written there
    // (or at an absolute path); returns its file URL.
    Q_INVOKABLE QString tempFolder() const { return scratch.path(); }
    Q_INVOKABLE QString writeFile(const QString& name, int size) const
    {
        const QString path = QDir::isAbsolutePath(name) ? name : scratch.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(size, 'x')) != size)
            return QString();
        return QUrl::fromLocalFile(path).toString();
    }
    // A solid-colour clip with a tone, made by ffmpeg in the run's folder; its file URL.
    Q_INVOKABLE QString makeClip(const QString& name, const QString& colour, int seconds) const
    {
        const QString clip = scratch.filePath(name);
        testing_tools::runTool(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             QStringLiteral("color=c=%1:size=320x240:rate=25").arg(colour), "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000", "-t", QString::number(seconds), "-c:v", "libx264", "-preset",
             "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", clip});
        return QFile::exists(clip) ? QUrl::fromLocalFile(clip).toString() : QString();
    }

    // The receiver's own session with its player, as the root object makes it on open.
    Q_INVOKABLE void createLocalSession()
    {
        if (!nuvel::Meeting::instance()->sessions()->localSession())
            nuvel::Meeting::instance()->createLocalSession();
    }

    // A connected client of the meeting; the meeting's model owns it.
    Q_INVOKABLE QObject* addConnectedClient(const QString& uid)
    {
        auto* session = new nuvel::Session(QJsonObject {
            {"uid", uid}, {"name", uid}, {"deviceType", "desktop"}, {"deviceOS", "linux"}, {"webSocket", true}});
        nuvel::Meeting::instance()->sessions()->addSession(session);
        session->setStatus(nuvel::Session::SessionConnected);
        return session;
    }

#ifdef LUMARO_WEB_PEER
    // The web pages on an address of the rig's veth pair (port 8080 of the
    // namespace), listeners on loopback
    // and a link-local address, and a hosts file naming pages.test (the pages)
    // and intranet.test (loopback). The system resolver asks the test's DNS
    // server, which answers rebind.test with the pages' address once, then
    // with loopback. The listeners' ports, or an empty map.
    Q_INVOKABLE QVariantMap startWebPeer()
    {
        for (const QStringList& args : {QStringList {"addr", "add", "10.77.0.1/24", "dev", "eth0"},
                                        QStringList {"addr", "add", "10.77.0.2/24", "dev", "eth0-p"},
                                        QStringList {"addr", "add", "169.254.77.2/16", "dev", "eth0-p"}})
            testing_tools::runTool(QStringLiteral("ip"), args);
        // A file of this namespace's mounts over the machine's.
        const auto mountOver = [this](const char* path, const QByteArray& text) {
            QFile file(scratch.filePath(QFileInfo(QString::fromLatin1(path)).fileName()));
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(text);
            file.close();
            testing_tools::runTool(QStringLiteral("mount"), {"--bind", file.fileName(), QString::fromLatin1(path)});
            return true;
        };
        if (!mountOver("/etc/hosts", "127.0.0.1 localhost\n::1 localhost\n10.77.0.2 pages.test\n127.0.0.1 intranet.test\n")
            || !mountOver("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n"))
            return {};
        dns.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(LUMARO_TEST_DNS), "127.0.0.1", "53", "rebind.test=10.77.0.2/127.0.0.1"});
        if (!dns.waitForStarted(10000) || !dns.waitForReadyRead(20000))
            return {};
        hitsPath = scratch.filePath(QStringLiteral("hits"));
        webPeer.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(LUMARO_WEB_PEER), "10.77.0.2", "8080", "127.0.0.1", "169.254.77.2", hitsPath});
        if (!webPeer.waitForStarted(10000) || !webPeer.waitForReadyRead(20000))
            return {};
        return QJsonDocument::fromJson(webPeer.readLine()).object().toVariantMap();
    }
    // squid on loopback as the configured proxy, with its credentials; true
    // once a request through it worked.
    Q_INVOKABLE bool startProxy()
    {
        squid = std::make_unique<SquidProxy>();
        proxyEngine = std::make_unique<qvoxy::Proxy>(QStringLiteral("http://10.77.0.2:8080/second"));
        QSignalSpy configured(proxyEngine.get(), &qvoxy::Proxy::proxyConfigured);
        proxyEngine->configure(qvoxy::Configuration(qvoxy::Configuration::HttpProxy, QStringLiteral("127.0.0.1"),
                                                    QString::number(squid->port()), QStringLiteral("bob"),
                                                    QStringLiteral("pa55"), QString()));
        if (configured.isEmpty() && !configured.wait(15000))
            return false;
        const auto result = configured.first().first().value<qvoxy::Proxy::Result>();
        if (result != qvoxy::Proxy::Ok)
            qWarning() << "Proxy configuration:" << result << squid->accessLog();
        return result == qvoxy::Proxy::Ok;
    }
    Q_INVOKABLE QString proxyLog() const { return squid ? QString::fromUtf8(squid->accessLog()) : QString(); }
    Q_INVOKABLE void stopProxy()
    {
        if (proxyEngine)
            proxyEngine->configure(qvoxy::Configuration(qvoxy::Configuration::NoProxy, {}, {}, {}, {}, {}));
        proxyEngine.reset();
        squid.reset();
    }
    // What the peer's listeners were asked, one "<listener> <request>" a line.
    Q_INVOKABLE QStringList webPeerHits() const
    {
        QFile hits(hitsPath);
        if (!hits.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(hits.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
#endif
    Q_INVOKABLE QString homeFolder() const
    {
        QDir().mkpath(QDir::homePath());
        return QDir::homePath();
    }
    // Every file under a folder, with its path.
    Q_INVOKABLE QStringList filesUnder(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next();
        found.sort();
        return found;
    }

    // The program's data folder.
    Q_INVOKABLE QString dataFolder() const { return nuvel::AppEnvironment::instance()->dataFolder().absolutePath(); }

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
    bool engineStarted = false;
    int frames = 0;
    QTranslator pseudo;
#endif
#ifdef LUMARO_QML_MOCKS
    QPointer<nuvel::SessionsModel> model;
    QPointer<nuvel::SessionsFilterProxyModel> filtered;
#endif
    QQmlEngine* engine;
    QTemporaryDir scratch;
#ifdef LUMARO_WEB_PEER
    QProcess webPeer;
    QProcess dns;
    QString hitsPath;
    std::unique_ptr<SquidProxy> squid;
    std::unique_ptr<qvoxy::Proxy> proxyEngine;
#endif
    std::unique_ptr<LogCapture> log;
    QStringList completedColors;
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
        QtWebEngine::initialize();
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
        // The web view's profile as the program sets it up.
        webProfile = new nuvel::WebProfileGuard(QQuickWebEngineProfile::defaultProfile(), qApp);
        webProfile->follow(nuvel::Receiver::instance());
#endif
    }

    // The web view's proxy thread ends before the application object goes.
    void cleanupTestCase()
    {
        delete webProfile;
        webProfile = nullptr;
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
#ifdef LUMARO_QML_MOCKS
        qml_test::addMockImports(engine);
#endif
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(engine));
#ifndef LUMARO_QML_MOCKS
        engine->rootContext()->setContextProperty(QStringLiteral("grid"), new GridFixture(engine));
#endif
    }

private:
    nuvel::WebProfileGuard* webProfile = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(qml_views, Setup)

#include "views_main.moc"

// One Quick Test runner, built twice: on the program's real types and real
// root object, or (LUMARO_QML_MOCKS) on the mock "Nuvel" module. QML reaches
// the run's `fixture`.
#include "gldriver.h"
#include "logcapture.h"
#include "qmlsetup.h"
#include "testtools.h"

#include "app/core/appenvironment.h"
#include "app/receiver.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QVariantMap>
#include "app/webprofileguard.h"

#ifdef LUMARO_QML_MOCKS
#include "meeting/session.h"
#include "meeting/sessionsfilterproxymodel.h"
#include "meeting/sessionsmodel.h"
#endif

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <QObject>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQuickTest>
#include <QQuickWebEngineProfile>
#include <QtWebEngine>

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
        if (webPeer.state() != QProcess::NotRunning) {
            webPeer.kill();
            webPeer.waitForFinished(5000);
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
    // and intranet.test (loopback). The listeners' ports, or an empty map.
    Q_INVOKABLE QVariantMap startWebPeer()
    {
        for (const QStringList& args : {QStringList {"addr", "add", "10.77.0.1/24", "dev", "eth0"},
                                        QStringList {"addr", "add", "10.77.0.2/24", "dev", "eth0-p"},
                                        QStringList {"addr", "add", "169.254.77.2/16", "dev", "eth0-p"}})
            testing_tools::runTool(QStringLiteral("ip"), args);
        QFile hosts(scratch.filePath(QStringLiteral("hosts")));
        if (!hosts.open(QIODevice::WriteOnly))
            return {};
        hosts.write("127.0.0.1 localhost\n::1 localhost\n10.77.0.2 pages.test\n127.0.0.1 intranet.test\n");
        hosts.close();
        testing_tools::runTool(QStringLiteral("mount"), {"--bind", hosts.fileName(), "/etc/hosts"});
        hitsPath = scratch.filePath(QStringLiteral("hits"));
        webPeer.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral(LUMARO_WEB_PEER), "10.77.0.2", "8080", "127.0.0.1", "169.254.77.2", hitsPath});
        if (!webPeer.waitForStarted(10000) || !webPeer.waitForReadyRead(20000))
            return {};
        return QJsonDocument::fromJson(webPeer.readLine()).object().toVariantMap();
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

    // Log lines since the last mark holding text.
    Q_INVOKABLE void markLog()
    {
        if (log)
            log->clear();
        else
            log = std::make_unique<LogCapture>();
    }
    Q_INVOKABLE int logCount(const QString& text) const { return log ? log->count(text) : 0; }

    // The program's data folder.
    Q_INVOKABLE QString dataFolder() const { return nuvel::AppEnvironment::instance()->dataFolder().absolutePath(); }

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
#ifdef LUMARO_QML_MOCKS
    QPointer<nuvel::SessionsModel> model;
    QPointer<nuvel::SessionsFilterProxyModel> filtered;
#endif
    QQmlEngine* engine;
    QTemporaryDir scratch;
#ifdef LUMARO_WEB_PEER
    QProcess webPeer;
    QString hitsPath;
#endif
    std::unique_ptr<LogCapture> log;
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

    void qmlEngineAvailable(QQmlEngine* engine)
    {
#ifdef LUMARO_QML_MOCKS
        qml_test::addMockImports(engine);
#endif
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(engine));
    }

private:
    nuvel::WebProfileGuard* webProfile = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(qml_views, Setup)

#include "views_main.moc"

// The settings pages on the real root object. The run's configuration points
// the reachability check at a small HTTP server on a non-loopback address of
// the netns rig (Qt never proxies loopback), starts the command recorder as
// the Wi-Fi helper, and takes "app/box" from LUMARO_TEST_BOX. QML reaches the
// run's `fixture`: a tinyproxy of its own, pactl, the log and real sessions.
#include "gldriver.h"
#include "logcapture.h"
#include "qmlsetup.h"

#include "app/receiver.h"
#include "app/system/localcamera.h"
#include "rtc/qvrtc.h"
#include "rtc/webrtccore.h"
#include "tests/rtc/testcamera.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtQuickTest>

#include <memory>

namespace {

constexpr int kDeadlineMs = 30000;
const QString kCheckAddress = QStringLiteral("10.77.0.1");

quint16 freePort(const QString& address)
{
    QTcpServer probe;
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

bool waitForPort(const QString& address, quint16 port)
{
    QDeadlineTimer deadline(kDeadlineMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(address), port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(100);
    }
    return false;
}

void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// The run's folder, check server and their configuration, made once.
struct Run
{
    QTemporaryDir folder;
    QProcess checkServer;
    quint16 checkPort = 0;

    QString checkUrl() const { return QStringLiteral("http://%1:%2/check.txt").arg(kCheckAddress).arg(checkPort); }
    QString recorderRecord() const { return folder.filePath(QStringLiteral("wifihelper.record")); }

    void start()
    {
        // The check file on an address of the namespace's own veth link.
        QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"),
                                                  kCheckAddress + QStringLiteral("/24"), QStringLiteral("dev"),
                                                  QStringLiteral("eth0")});
        QDir(folder.path()).mkdir(QStringLiteral("www"));
        QFile file(folder.filePath(QStringLiteral("www/check.txt")));
        file.open(QIODevice::WriteOnly);
        file.write("ok\n");
        file.close();
        checkPort = freePort(kCheckAddress);
        checkServer.start(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-m"), QStringLiteral("http.server"), QString::number(checkPort),
                           QStringLiteral("--bind"), kCheckAddress, QStringLiteral("--directory"),
                           folder.filePath(QStringLiteral("www"))});
        if (!checkServer.waitForStarted() || !waitForPort(kCheckAddress, checkPort))
            qFatal("check server did not start on %s", qPrintable(checkUrl()));
    }
    ~Run() { stopProcess(checkServer); }
};

Run& run()
{
    static Run instance;
    return instance;
}

} // namespace

class Fixture : public QObject {
    Q_OBJECT

public:
    explicit Fixture(QQmlEngine* engine)
        : QObject(engine)
    {
    }
    ~Fixture() override
    {
        stopProxy();
        if (opened) {
            nuvel::LocalCamera::instance()->stopCamera();
            qvrtc::QVRtc::instance()->deinit();
        }
    }

    // The root object opened as the main window opens it, once, with the
    // receiver's camera on the test pattern.
    Q_INVOKABLE void openReceiver()
    {
        if (opened)
            return;
        opened = true;
        qvrtc::WebRTCCore::instance()->setCameraSourceFactory(qvrtc::testCameraFactory());
        nuvel::Receiver::instance()->open();
    }

    Q_INVOKABLE QString checkUrl() const { return run().checkUrl(); }

    // tinyproxy on a free port of 127.0.0.1, for this run's clients only.
    Q_INVOKABLE int startProxy()
    {
        stopProxy();
        proxyFolder = std::make_unique<QTemporaryDir>();
        // tinyproxy drops to nobody, which must write its log.
        QFile::setPermissions(proxyFolder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                       | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                       | QFileDevice::WriteOther | QFileDevice::ExeOther);
        const quint16 port = freePort(QStringLiteral("127.0.0.1"));
        QFile config(proxyFolder->filePath(QStringLiteral("tinyproxy.conf")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("User nobody\nGroup nogroup\nPort %1\nListen 127.0.0.1\nAllow 127.0.0.1\n"
                                    "LogLevel Info\nLogFile \"%2\"\n")
                         .arg(port)
                         .arg(proxyFolder->filePath(QStringLiteral("tinyproxy.log")))
                         .toUtf8());
        config.close();
        proxy.start(QStringLiteral("tinyproxy"), {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        if (!proxy.waitForStarted() || !waitForPort(QStringLiteral("127.0.0.1"), port))
            return 0;
        return port;
    }
    Q_INVOKABLE QString proxyLog() const
    {
        if (!proxyFolder)
            return {};
        QFile file(proxyFolder->filePath(QStringLiteral("tinyproxy.log")));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    Q_INVOKABLE void stopProxy() { stopProcess(proxy); }
    // A port of 127.0.0.1 where nothing listens.
    Q_INVOKABLE int closedPort() const { return freePort(QStringLiteral("127.0.0.1")); }

    // The Qt log since the last clear. The capture starts at the first clear,
    // once the test log has put its own handler in place.
    Q_INVOKABLE QString log() const { return capture ? capture->lines().join(QLatin1Char('\n')) : QString(); }
    Q_INVOKABLE void clearLog()
    {
        if (capture)
            capture->clear();
        else
            capture = std::make_unique<LogCapture>();
    }

    // pactl with the blank-separated arguments; its trimmed output.
    Q_INVOKABLE QString pactl(const QString& arguments) const
    {
        QProcess process;
        process.start(QStringLiteral("pactl"), arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts));
        process.waitForFinished(kDeadlineMs);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The Wi-Fi helper's record: what the recorder wrote when it was started.
    Q_INVOKABLE QString recorderRecord() const
    {
        QFile file(run().recorderRecord());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    Q_INVOKABLE void clearRecorderRecord() const { QFile::remove(run().recorderRecord()); }

    // A connected client session in the real meeting's model, and its removal.
    Q_INVOKABLE QObject* addSession(const QString& uid)
    {
        auto* session = new nuvel::Session;
        session->setUid(uid);
        session->setName(uid);
        nuvel::Receiver::instance()->meeting()->sessions()->addSession(session);
        session->setStatus(nuvel::Session::SessionConnected);
        return session;
    }
    Q_INVOKABLE void removeSession(const QString& uid)
    {
        auto* sessions = nuvel::Receiver::instance()->meeting()->sessions();
        // A disconnected session leaves the model, which deletes it.
        if (nuvel::Session* session = sessions->sessionByUid(uid)) {
            session->setStatus(nuvel::Session::SessionDisconnecting);
            session->setStatus(nuvel::Session::SessionDisconnected);
        }
    }

private:
    std::unique_ptr<LogCapture> capture;
    bool opened = false;
    QProcess proxy;
    std::unique_ptr<QTemporaryDir> proxyFolder;
};

class Setup : public QObject {
    Q_OBJECT

public:
    Setup() { testing_tools::keepGlDriverMapped(); }

public Q_SLOTS:
    void applicationAvailable()
    {
        run().start();
        const QString recorder = QStringLiteral("\"%1\" \"%2\"")
                                     .arg(QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/command_recorder.sh"),
                                          run().recorderRecord());
        const QString box = qEnvironmentVariableIntValue("LUMARO_TEST_BOX") ? QStringLiteral("true")
                                                                            : QStringLiteral("false");
        qml_test::registerRealTypes({{QStringLiteral("netcheck/url"), run().checkUrl()},
                                     {QStringLiteral("app/box"), box},
                                     // Outside the released channel, so elements carry their names.
                                     {QStringLiteral("app/channel"), QStringLiteral("beta")},
                                     {QStringLiteral("platform/wifihelper"), recorder}});
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_settings_pages, Setup)

#include "settingspages_main.moc"

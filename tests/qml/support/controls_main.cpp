// Quick Test runner of the common controls on the program's real types. QML
// reaches the run's `fixture`: the log lines written since a mark, real
// sessions added to the real meeting, the test-only pseudo language, pictures
// written to a private folder and served by a Python HTTP server on
// 127.0.0.1, the logind stand-in and its record, the receiver's own session, and
// a clip made by ffmpeg in the media folder. LUMARO_TOUCH=1 registers a touch screen before the
// program's screen object starts.
#include "app/core/appenvironment.h"
#include "gldriver.h"
#include "logcapture.h"
#include "meeting/lifecycle/meeting.h"
#include "meeting/session.h"
#include "meeting/sessionsmodel.h"
#include "qmlsetup.h"
#include "testtools.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QUrl>
#include <QtQuickTest>

#include <memory>

namespace {

constexpr int kDeadlineMs = 15000;

void stopProcess(QProcess* process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(kDeadlineMs)) {
        process->kill();
        process->waitForFinished(kDeadlineMs);
    }
}

} // namespace

class Fixture : public QObject
{
    Q_OBJECT

public:
    explicit Fixture(QQmlEngine* engine)
        : QObject(engine)
    {
    }
    ~Fixture() override
    {
        QCoreApplication::removeTranslator(&pseudo);
        stopProcess(&httpServer);
        stopProcess(&logind);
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

    // A client of the meeting; the meeting's model owns it.
    Q_INVOKABLE void addSession(const QString& uid)
    {
        nuvel::Meeting::instance()->sessions()->addSession(new nuvel::Session(QJsonObject{
            {"uid", uid}, {"name", uid}, {"deviceType", "desktop"}, {"deviceOS", "linux"}, {"webSocket", true}}));
    }

    // The receiver's own session with its player, as the root object makes it on open.
    Q_INVOKABLE void createLocalSession() { nuvel::Meeting::instance()->createLocalSession(); }

    // Without retranslating: only texts made afterwards follow, and the bindings
    // of a running test stay as they are.
    Q_INVOKABLE bool usePseudoLanguage(bool use)
    {
        QCoreApplication::removeTranslator(&pseudo);
        return !use || (pseudo.load(QStringLiteral(":/pseudo/receiverbase_pseudo.qm"))
                        && QCoreApplication::installTranslator(&pseudo));
    }

    // A PNG of one colour in the private folder; its file URL, empty on failure.
    Q_INVOKABLE QString writePicture(const QString& name, const QString& colour)
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(colour));
        const QString path = folder.filePath(name);
        return picture.save(path, "PNG") ? QUrl::fromLocalFile(path).toString() : QString();
    }

    // Serves the private folder on 127.0.0.1; the port, or 0 when it did not start.
    Q_INVOKABLE int serveFolder()
    {
        if (httpPort)
            return httpPort;
        httpServer.setProcessChannelMode(QProcess::MergedChannels);
        httpServer.start(QStringLiteral("/usr/bin/python3"),
                         {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                          QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--directory"),
                          folder.path(), QStringLiteral("0")});
        const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        QByteArray output;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kDeadlineMs && httpServer.state() != QProcess::NotRunning) {
            httpServer.waitForReadyRead(100);
            output += httpServer.readAll();
            const auto match = serving.match(QString::fromUtf8(output));
            if (match.hasMatch())
                return httpPort = match.captured(1).toInt();
        }
        qWarning() << "the HTTP server did not start:" << output;
        return 0;
    }

    // Starts tests/peers/logind_standin.py on the sysbus rig's bus; true once it owns the name.
    Q_INVOKABLE bool startLogind()
    {
        logind.setProcessChannelMode(QProcess::ForwardedChannels);
        logind.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(LUMARO_SOURCE_DIR "/tests/peers/logind_standin.py"), QStringLiteral("--record"),
                      folder.filePath(QStringLiteral("logind.record"))});
        if (!logind.waitForStarted(kDeadlineMs))
            return false;
        // The stand-in owns the name once busctl sees it there with the stand-in's PID.
        const QString pid = QString::number(logind.processId());
        return QTest::qWaitFor(
            [&] {
                if (logind.state() != QProcess::Running)
                    return true;
                QProcess busctl;
                busctl.start(QStringLiteral("busctl"), {QStringLiteral("--system"), QStringLiteral("status"),
                                                        QStringLiteral("org.freedesktop.login1")});
                busctl.waitForFinished(kDeadlineMs);
                return QString::fromUtf8(busctl.readAllStandardOutput()).contains(QStringLiteral("PID=") + pid + '\n');
            },
            kDeadlineMs)
            && logind.state() == QProcess::Running;
    }

    // The calls logind has had, one a line ("PowerOff false").
    Q_INVOKABLE QStringList logindCalls() const
    {
        QFile record(folder.filePath(QStringLiteral("logind.record")));
        if (!record.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A 12 s clip with a tone, 25 pictures a second, made by ffmpeg in the
    // media folder (the only folder the player opens files from); its file URL.
    Q_INVOKABLE QString makeClip()
    {
        const QDir media = nuvel::AppEnvironment::instance()->mediaFolder();
        QDir().mkpath(media.absolutePath());
        const QString clip = media.absoluteFilePath(QStringLiteral("clip.webm"));
        testing_tools::runTool(QStringLiteral("ffmpeg"),
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f",
             "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "12", "-c:v", "libvpx", "-deadline",
             "realtime", "-cpu-used", "8", "-b:v", "200k", "-c:a", "libopus", clip});
        return QFile::exists(clip) ? QUrl::fromLocalFile(clip).toString() : QString();
    }

private:
    QTranslator pseudo;
    std::unique_ptr<LogCapture> log;
    QTemporaryDir folder;
    QProcess httpServer;
    int httpPort = 0;
    QProcess logind;
};

class Setup : public QObject
{
    Q_OBJECT

public:
    Setup() { testing_tools::keepGlDriverMapped(); }

public Q_SLOTS:
    void applicationAvailable()
    {
        // Before the screen object asks which devices there are.
        if (qEnvironmentVariable("LUMARO_TOUCH") == QLatin1String("1"))
            QTest::createTouchDevice();
        // LUMARO_CHANNEL: the release channel the configuration names.
        const QString channel = qEnvironmentVariable("LUMARO_CHANNEL");
        qml_test::registerRealTypes(channel.isEmpty() ? QList<QPair<QString, QString>>()
                                                      : QList<QPair<QString, QString>>{{"app/channel", channel}});
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixture"), new Fixture(engine));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_controls, Setup)

#include "controls_main.moc"

// Entry point of the receiver: identity, environment, crash reporting, the
// single-instance rule, QML types, the main window and the event loop.
#include "analytics/sentrycontroller.h"
#include "app/analyticsusagereporter.h"
#include "app/core/appconfigurationmanager.h"
#include "app/core/appenvironment.h"
#include "app/core/argumentmanager.h"
#include "app/core/utils.h"
#include "app/qmltypes.h"
#include "app/receiver.h"
#include "app/secondinstancewindow.h"
#include "app/webprofileguard.h"
#include "app/system/systemmanager.h"
#include "platform/singleinstancelock.h"
#include "platform/terminationsignals.h"
#include "services/versionmanager.h"
#include "signaling/localservermessenger.h"
#include "signaling/signalinginterfaceprivate.h"

#include <QDebug>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QSocketNotifier>
#include <QThread>
#include <QQuickWebEngineProfile>
#include <QtWebEngine>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char* const kApplicationName = "Lumaro Cast";
const char* const kOrganizationName = "Quorvel Technologies Ltd";
const char* const kApplicationVersion = "2.25.0";

// Held from a successful lock until process exit; the kernel releases it on death.
platform::SingleInstanceLock g_instanceLock;

// Usage events of the settings and translations go to the analytics manager.
nuvel::AnalyticsUsageReporter g_usageReporter;

// Deployment folder of the server certificate chain and key: "--cert-dir <dir>",
// then LUMARO_CERT_DIR, then "<data folder>/certs".
QString certificateFolder(const QStringList& arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--cert-dir"));
    if (at >= 0 && at + 1 < arguments.size())
        return arguments.at(at + 1);
    const QString fromEnvironment = qEnvironmentVariable("LUMARO_CERT_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return nuvel::AppEnvironment::instance()->dataFolder().filePath(QStringLiteral("certs"));
}

bool dialogsAllowed()
{
    const QString platform = QGuiApplication::platformName();
    return qEnvironmentVariableIsEmpty("LUMARO_NO_DIALOG") && platform != QLatin1String("offscreen")
        && platform != QLatin1String("minimal");
}

void refuseSecondInstance()
{
    const QString name = QCoreApplication::applicationName();
    qDebug().noquote() << name + QStringLiteral(" is running. You can not have two instances of ") + name
            + QStringLiteral(" running");
    const QString text = name + QStringLiteral(" is already running.");
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (dialogsAllowed()) {
        nuvel::SecondInstanceWindow window(name, text);
        window.exec();
    }
    QCoreApplication::exit(0);
}

void refuseUnwritableLock(const QString& lockPath, int error)
{
    const QString text = QCoreApplication::applicationName() + QStringLiteral(" cannot start: cannot write ") + lockPath
        + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    qCritical().noquote() << text;
}

} // namespace

int main(int argc, char* argv[])
{
    QThread::currentThread()->setPriority(QThread::HighestPriority);
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    // The web view runs on the engine directly, so that its profile can be set up.
    QtWebEngine::initialize();

    QGuiApplication app(argc, argv);
    QThread::currentThread()->setObjectName(QStringLiteral("main"));
    const QStringList arguments = QGuiApplication::arguments();
    nuvel::ArgumentManager::instance()->setArguments(arguments);

    nuvel::AppEnvironment* environment = nuvel::AppEnvironment::instance();
    environment->setupLogging();
    const QDir certificates(certificateFolder(arguments));
    environment->setupServerSsl(certificates.filePath(QStringLiteral("ssl_cert.pem")),
                                certificates.filePath(QStringLiteral("marquelbox_key-nopass.pem")));
    environment->setSettingsFileName(QStringLiteral("ReceiverSettings.qv"));
    const nuvel::VersionManager* version = nuvel::VersionManager::instance();
    environment->logStartBanner(version->currentVersion() + QLatin1Char('.') + QString::number(version->buildNumber()));

    auto* sentry = new nuvel::SentryController(environment->logFilePath());
    nuvel::UsageReporter::install(&g_usageReporter);

    if (nuvel::Utils::isQtKeyBoardSupported() || nuvel::AppConfigurationManager::instance()->box())
        qputenv("QT_IM_MODULE", "qtvirtualkeyboard");

    int exitCode = -1;
    // The lock lives in the data folder, named from the compiled-in names, so a
    // configured application name does not change which instances exclude each other.
    const QString lockPath = environment->dataFolder().filePath(QStringLiteral("LumaroCast.lock"));
    const auto lock = g_instanceLock.tryLock(QFile::encodeName(lockPath).toStdString());
    if (lock == platform::SingleInstanceLock::Result::HeldByAnother) {
        refuseSecondInstance();
    } else if (lock == platform::SingleInstanceLock::Result::CannotWrite) {
        refuseUnwritableLock(lockPath, g_instanceLock.error());
    } else {
        // Before the first page: nothing of a visit is kept, no request reaches this machine.
        nuvel::WebProfileGuard webProfile(QQuickWebEngineProfile::defaultProfile());
        auto* engine = new QQmlApplicationEngine();
        // The system singleton exists before any QML runs.
        nuvel::SystemManager::instance();
        // The signalling thread runs the local server; it is made there by the first signalling object.
        nuvel::SignalingInterfacePrivate::setMessengerFactory(
            [] { return std::make_unique<nuvel::LocalServerMessenger>(); });
        nuvel::registerQmlTypes();
        qDebug() << "Loading application engine...";
        engine->load(QUrl(QStringLiteral("qrc:/qml/main.qml")));
        if (engine->rootObjects().isEmpty()) {
            qCritical() << "Application engine load failed.";
        } else {
            nuvel::Receiver::instance()->setSentryController(sentry);
            webProfile.follow(nuvel::Receiver::instance());
            sentry->reinstallBackend();
            // Reports of earlier runs go out on the event loop, never holding up
            // the start; begun once the engine has loaded, as the load holds the
            // event loop far longer than the upload's time-out on a slow machine.
            sentry->uploadPendingReports();
            qDebug() << "Application engine loaded.";
            // Stopped by the system (systemd, a logout) as by the interface's Exit.
            std::unique_ptr<QSocketNotifier> termination;
            if (const int fd = platform::termination_signals::install(); fd >= 0) {
                termination = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                QObject* window = engine->rootObjects().first();
                QObject::connect(termination.get(), &QSocketNotifier::activated, window, [&termination, window] {
                    termination->setEnabled(false);
                    qDebug() << "Closing on signal" << platform::termination_signals::received();
                    QMetaObject::invokeMethod(window, "closeReceiver");
                });
            }
            exitCode = QGuiApplication::exec();
        }
        delete engine;
        // What the windows' teardown handed to deleteLater (Qt Quick's texture
        // atlas among it): the event loop that would have deleted it has ended.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The meeting and the system manager go with the root object: after the
        // signalling thread, while the application object still exists.
        nuvel::SignalingInterfacePrivate::shutdown();
        nuvel::Receiver::destroyInstance();
    }

    nuvel::UsageReporter::install(nullptr);
    delete sentry;
    return exitCode;
}
